#include "devices/controller_component.h"

#include "devices/errors.h"

namespace tavo::devices {

geometry::BorderLimits ControllerComponent::learnBorderLimit(geometry::Border border,
                                                             const geometry::BorderLimits& limits) const {
  auto controller = getController();
  auto state = controller ? controller->getState() : nullptr;
  if (!state) throw IllegalStateError("PTZ controller has no state");
  return geometry::withBorder(limits, border, ptz::pictureEdge(*state, border));
}

}  // namespace tavo::devices
