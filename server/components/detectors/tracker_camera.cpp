/*
 * Holds the followed controller component behind a mutex, which guards the pointer only. Readers
 * take a copy of it first and call the controller after the lock is released, so a slow camera
 * call does not block follow or drop, and the component stays alive until the call returns.
 */
#include "components/detectors/tracker_camera.h"

#include "components/device_core.h"
#include "devices/base_component.h"
#include "devices/device.h"
#include "devices/devices_logger.h"
#include "devices/errors.h"

namespace tavo::components {

using devices::ControllerComponent;
using devices::devicesLogger;
using devices::IllegalStateError;
using devices::sharedComponent;

bool TrackerCamera::follow(Component& component) {
  if (dynamic_cast<ControllerComponent*>(&component) == nullptr) return false;
  auto announced = sharedComponent<ControllerComponent>(component);
  std::lock_guard lock(mutex_);
  controller_ = std::move(announced);
  return true;
}

// Compares by identity: after following A and then B, dropping A returns false and B stays
// followed.
bool TrackerCamera::drop(Component& component) {
  std::lock_guard lock(mutex_);
  if (!controller_ || dynamic_cast<Component*>(controller_.get()) != &component) return false;
  controller_.reset();
  return true;
}

std::shared_ptr<ControllerComponent> TrackerCamera::controller() const {
  std::lock_guard lock(mutex_);
  return controller_;
}

std::shared_ptr<ptz::PTZState> TrackerCamera::currentState() const {
  auto followed = controller();
  if (!followed) return nullptr;
  auto ptz = followed->getController();
  return ptz ? ptz->getState() : nullptr;
}

// The new limits are only returned and logged; storing them is left to the caller.
geometry::BorderLimits TrackerCamera::learnDetectionLimit(geometry::Border border, const geometry::BorderLimits& limits,
                                                          const Device* device) const {
  auto followed = controller();
  if (!followed) throw IllegalStateError("No director or no controller");
  auto learned = followed->learnBorderLimit(border, limits);
  devicesLogger().info("Updating %s border for device %s; new limits = %s", geometry::toString(border),
                       device ? device->toString() : std::string("null"), learned.toString());
  return learned;
}

}  // namespace tavo::components
