#pragma once

#include <memory>
#include <mutex>

#include "devices/component.h"
#include "devices/controller_component.h"
#include "geometry/border.h"
#include "geometry/border_limits.h"
#include "ptz/ptz_state.h"

namespace tavo::devices {
class Device;
}

namespace tavo::components {

// The device's controller component as a tracker component follows it: the camera state its tracker reads on
// every frame, and the camera that moves one border of its detection limits. Announcements come from the device's
// threads while frames are handled, so the component is held under a lock of its own.
class TrackerCamera {
 public:
  // Follows `component` when it is a controller component; false for any other kind.
  bool follow(devices::Component& component);
  // Stops following `component` when it is the followed controller; false otherwise.
  bool drop(devices::Component& component);

  // The live state of the camera, if the device has one.
  std::shared_ptr<ptz::PTZState> currentState() const;
  // `limits` with `border` moved to the camera's picture edge, logged for `device`. Throws IllegalStateError
  // "No director or no controller" without a controller component.
  geometry::BorderLimits learnDetectionLimit(geometry::Border border, const geometry::BorderLimits& limits,
                                             const devices::Device* device) const;

 private:
  std::shared_ptr<devices::ControllerComponent> controller() const;

  mutable std::mutex mutex_;
  std::shared_ptr<devices::ControllerComponent> controller_;
};

}  // namespace tavo::components
