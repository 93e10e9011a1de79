/*
 * Writes a line to standard output with "S " before it and a newline after, bypassing stdio
 * buffers, and gives up silently on an error.
 */
#include "launcher/console_echo.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tavo::launcher {

void echoToStdout(std::string_view line) {
  std::string text;
  // Two for the prefix and one for the newline.
  text.reserve(line.size() + 3);
  text.append("S ").append(line).push_back('\n');
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace tavo::launcher
