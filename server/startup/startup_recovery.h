#pragma once

namespace tavo::core {

// The last start-up step as the start-up sequence sees it: puts back what the previous run left enabled.
// Implemented by RecoveryService.
class StartupRecovery {
 public:
  virtual ~StartupRecovery() = default;

  // Handles its own failures; only a failure to keep its record reaches the caller.
  virtual void recover() = 0;
};

}  // namespace tavo::core
