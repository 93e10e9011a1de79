#pragma once

namespace tavo::autocut {

// Automatic cutting as crash recovery sees it: started again after a restart and asked whether it runs.
// The automatic-cutting area implements it.
class AutoCutService {
 public:
  virtual ~AutoCutService() = default;

  // Starts the shot state machine with the devices and the switcher as they are now. Failures reach the caller.
  virtual void start() = 0;
  // True between start and stop.
  virtual bool isRunning() const = 0;
};

}  // namespace tavo::autocut
