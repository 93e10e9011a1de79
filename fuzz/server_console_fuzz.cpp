// Any line as the server's console output, read by the launcher: every check answers or declines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/log_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tavo::launcher::LogParser parser(
      {"/opt/tavo/scenovaxServer-runner", {8080, 8443}, "/data/projects.db", "docs.tavosuite.example"});
  std::string line(reinterpret_cast<const char*>(data), size);
  (void)parser.checkForCriticalError(line);
  (void)parser.extractStorageError(line);
  (void)parser.extractErrorByKeyword(line);
  (void)parser.extractAnyError(line);
  (void)parser.extractActualPorts(line);
  return 0;
}
