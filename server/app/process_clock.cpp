#include "app/process_clock.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace tavo::app {
namespace {

const auto kFirstCall = std::chrono::steady_clock::now();

// Field 22 of /proc/self/stat: the start time in clock ticks after boot. The command name (field 2) may hold
// blanks and parentheses, so counting starts after its closing parenthesis.
bool processStartSinceBoot(double& seconds) {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) {
      long ticksPerSecond = sysconf(_SC_CLK_TCK);
      if (ticksPerSecond <= 0) return false;
      seconds = std::stod(field) / static_cast<double>(ticksPerSecond);
      return true;
    }
  }
  return false;
}

}  // namespace

double secondsSinceProcessStart() {
  double startedAfterBoot = 0;
  timespec now{};
  if (processStartSinceBoot(startedAfterBoot) && clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
    double elapsed = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - startedAfterBoot;
    if (elapsed >= 0) return elapsed;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kFirstCall).count();
}

}  // namespace tavo::app
