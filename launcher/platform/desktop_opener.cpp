/*
 * Opens a folder by running the desktop's own opener as a child process. openDirectory() gets the
 * command from folderOpenerCommand(), looks its program up in PATH, and passes on the launcher's
 * environment. The child's output is discarded, so nobody has to drain a pipe.
 */
#include "launcher/platform/desktop_opener.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <system_error>

#include "launcher/platform/child_process.h"
#include "launcher/platform/system_info.h"

namespace tavo::launcher {
namespace {

std::string lowerAscii(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
  // above 127 can be as plain char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The program's path from PATH, as posix_spawn needs one.
std::filesystem::path findProgram(const std::string& name) {
  HostSystemInfo system;
  auto path = system.environment("PATH").value_or("/usr/bin:/bin");
  std::size_t begin = 0;
  // Runs up to and including the size, so an empty last entry is tried too: "/a:" gives "/a" and
  // then "", which stands for the current directory.
  while (begin <= path.size()) {
    auto end = path.find(':', begin);
    if (end == std::string::npos) end = path.size();
    std::filesystem::path candidate = std::filesystem::path(path.substr(begin, end - begin)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "Cannot find " + name);
}

}  // namespace

std::vector<std::string> folderOpenerCommand(const std::string& osName, const std::filesystem::path& folder) {
  auto name = lowerAscii(osName.empty() ? "generic" : osName);
  auto absolute = std::filesystem::absolute(folder).string();
  // Must come before the Windows test, since "darwin" contains "win".
  if (name.find("mac") != std::string::npos || name.find("darwin") != std::string::npos) return {"open", absolute};
  // start takes a first quoted argument as the window title; the empty one fills that place.
  if (name.find("win") != std::string::npos) return {"cmd", "/c", "start", "", absolute};
  return {"xdg-open", absolute};
}

void openDirectory(const std::string& osName, const std::filesystem::path& folder, std::chrono::milliseconds wait) {
  auto command = folderOpenerCommand(osName, folder);
  HostSystemInfo system;
  ChildProcessOptions options;
  options.executable = command.front().find('/') == std::string::npos ? findProgram(command.front())
                                                                      : std::filesystem::path(command.front());
  options.arguments.assign(command.begin() + 1, command.end());
  options.environment = system.environmentEntries();
  options.captureOutput = false;
  auto process = ChildProcess::start(options);
  // An opener that outlives the wait (a file manager run in the foreground) is left alone.
  (void)process->waitFor(wait);
}

}  // namespace tavo::launcher
