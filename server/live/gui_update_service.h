#pragma once

#include <vector>

#include "live/gui_update.h"

namespace tavo::live {

// Hands change notifications to every open change-notification stream of the browser. Camera controllers push
// through it (the device registry through its own `DeviceChangeListener`, which the stream's hub also is); it
// returns at once and never waits for a subscriber.
class GUIUpdateService {
 public:
  virtual ~GUIUpdateService() = default;
  virtual void pushUpdates(std::vector<GUIUpdate> updates) = 0;
  // pushUpdates() of this one notification; a service may hand it on without building the vector.
  virtual void pushUpdate(GUIUpdate update) { pushUpdates({std::move(update)}); }
};

}  // namespace tavo::live
