#include "app/process_clock.h"

#include <chrono>

namespace tavo::app {
namespace {

// Taken while the program's statics are initialised, before main. The operating system's process start time
// would be wrong for a program started by `exec` from a script: it counts the script's own run as well.
const auto kProgramStart = std::chrono::steady_clock::now();

}  // namespace

double secondsSinceProcessStart() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kProgramStart).count();
}

}  // namespace tavo::app
