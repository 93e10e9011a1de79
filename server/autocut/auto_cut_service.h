#pragma once

#include <memory>

#include "autocut/events/auto_cut_event.h"

namespace tavo::autocut {

// Automatic cutting as crash recovery, the project endpoints and the components see it: started again after a
// restart, asked whether it runs, stopped and its history cleared when another project is loaded, and told of
// observations. It follows the switcher's programme stream itself. The automatic-cutting area implements it.
class AutoCutService {
 public:
  virtual ~AutoCutService() = default;

  // Starts the shot state machine with the devices and the switcher as they are now. Failures reach the caller.
  virtual void start() = 0;
  // True between start and stop.
  virtual bool isRunning() const = 0;
  // Ends the running state machine, if any; allowed while nothing runs.
  virtual void stop() = 0;
  // Forgets the retained automatic-cutting events.
  virtual void clearHistory() = 0;
  // An observation of a device for the event history, the browser and the handler of its type. Reports no
  // failure to the caller.
  virtual void notify(std::shared_ptr<const AutoCutEvent> event) { static_cast<void>(event); }
  // An auto-cut role was installed, removed, enabled or disabled. Roles call it holding their device's lock, so
  // it returns without waiting for automatic cutting.
  virtual void onAutoCutComponentsChanged() {}
};

}  // namespace tavo::autocut
