#pragma once

#include <memory>
#include <string_view>

#include "devices/component.h"
#include "devices/device.h"
#include "geometry/border.h"
#include "geometry/border_limits.h"
#include "ptz/stateful_ptz_controller.h"

namespace tavo::devices {

// The role of a device's camera controller, whatever the camera family: it owns the camera-control object that
// directors, presets, panorama capture and the REST layer move the camera with.
class ControllerComponent : public virtual Component {
 public:
  static constexpr std::string_view kRoleName = "ControllerComponent";

  // The camera control from the moment enabling has built it until the component is disabled; none otherwise.
  virtual std::shared_ptr<ptz::StatefulPTZController> getController() const = 0;
  // Takes the camera's current position as the settings' home and applies the changed settings (only when it
  // differs). Throws IllegalStateError without an active camera control or when the camera has no state.
  virtual void updateHomePosition() = 0;
  // `limits` with `border` moved to the edge of the camera's current picture. Throws IllegalStateError "PTZ
  // controller has no state" without a camera state, std::invalid_argument when the sides would cross.
  virtual geometry::BorderLimits learnBorderLimit(geometry::Border border, const geometry::BorderLimits& limits) const;
};

inline std::shared_ptr<ControllerComponent> controllerComponent(const Device& device) {
  return device.getComponent<ControllerComponent>(BaseKind::CONTROLLER);
}

}  // namespace tavo::devices
