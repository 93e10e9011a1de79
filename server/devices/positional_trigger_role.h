#pragma once

#include <string_view>

#include "devices/component.h"
#include "geometry/border.h"

namespace tavo::devices {

// The role of a device's positional trigger: switches the device on programme when the target enters an area.
class PositionalTriggerRole : public virtual Component {
 public:
  static constexpr std::string_view kRoleName = "PositionalTriggerComponent";

  // Moves one side of the trigger area to the camera's current picture edge, logs the new limits and announces
  // the change. Throws IllegalStateError without a controller component or camera state.
  virtual void learnTriggerAreaLimit(geometry::Border border) = 0;
};

}  // namespace tavo::devices
