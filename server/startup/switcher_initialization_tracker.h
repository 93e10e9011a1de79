#pragma once

#include <chrono>

namespace tavo::core {

// Tells whether the switcher initialisation that a committed project change handed to a worker has run.
// Crash recovery waits on it before reconnecting the switcher; ActiveProjectService implements it.
class SwitcherInitializationTracker {
 public:
  virtual ~SwitcherInitializationTracker() = default;

  // Waits until no switcher initialisation is pending, at most `timeout`; false when some still is.
  virtual bool awaitSwitcherInitialization(std::chrono::nanoseconds timeout) = 0;
};

}  // namespace tavo::core
