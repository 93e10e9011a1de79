#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "core/logging.h"
#include "devices/component.h"
#include "devices/controller_component.h"
#include "devices/device.h"
#include "devices/device_manager.h"
#include "devices/director_component.h"
#include "devices/positional_trigger_role.h"
#include "devices/tracker_component.h"
#include "devices/video_input_component.h"
#include "devices/vmix_framer_role.h"
#include "geometry/impossible_position.h"
#include "geometry/ptz_position.h"
#include "ptz/stateful_ptz_controller.h"

namespace tavo::rest {

// The common base of the REST resources that work on one device of the active project: turns a device id and
// a wanted component into the registry's objects, or into the fixed 404 or 400 answer. The look-ups neither
// lock nor change anything; resources that change a device call them inside DeviceManager::withDeviceLock so
// that what they find stays installed while they use it.
class BaseDeviceResource {
 public:
  explicit BaseDeviceResource(devices::DeviceManager& deviceManager) : deviceManager_(deviceManager) {}
  virtual ~BaseDeviceResource() = default;

  // NotFoundError "Device not found" when the active project has no such device.
  std::shared_ptr<devices::Device> requireDevice(std::int64_t deviceId) const;
  // The component in the id's slot, only if it is of exactly that kind: a horse tracker is no PERSON_TRACKER.
  std::shared_ptr<devices::Component> requireComponent(const devices::Device& device, devices::ComponentId id) const;

  // The device's input if it is a video input (an audio input is none).
  std::shared_ptr<devices::VideoInputComponent> requireVideoInput(const devices::Device& device) const {
    return requireRole<devices::VideoInputComponent>(device, devices::BaseKind::INPUT,
                                                     "No video input installed on device ");
  }

  std::shared_ptr<devices::ControllerComponent> requireController(const devices::Device& device) const {
    return requireRole<devices::ControllerComponent>(device, devices::BaseKind::CONTROLLER,
                                                     "No controller installed on device ");
  }
  // The controller's camera control, which exists only while the controller is enabled and set up.
  std::shared_ptr<ptz::StatefulPTZController> requirePTZController(const devices::Device& device) const;
  // The director if it plays `Role` (TrackingDirectorComponent, AutoMoveDirectorRole, ...); the refusal names
  // the role.
  template <typename Role>
  std::shared_ptr<Role> requireDirector(const devices::Device& device) const {
    return requireRole<Role>(device, devices::BaseKind::DIRECTOR,
                             "No " + std::string(Role::kRoleName) + " installed on device ");
  }
  std::shared_ptr<devices::TrackerComponent> requireTracker(const devices::Device& device) const {
    return requireRole<devices::TrackerComponent>(device, devices::BaseKind::TRACKER,
                                                  "No person or horse tracker installed on device ");
  }
  std::shared_ptr<devices::PersonTrackerRole> requirePersonTracker(const devices::Device& device) const;

  // A camera that is connecting or lost reads a default or stale position, which must not be taken as where it
  // stands: ConflictError "Camera is not connected". A controller without a state passes.
  static void refuseUnconnectedReading(const ptz::StatefulPTZController& controller);
  // The current position of a camera that stands connected; ConflictError "Camera is not connected" otherwise.
  static geometry::PTZPosition requireConnectedReading(const ptz::StatefulPTZController& controller);
  // The answer to a request the camera did not carry out, with its reason: ConflictError "Camera is not
  // connected: <reason>" when it did not reach the camera, FailedOperationError otherwise.
  [[noreturn]] static void throwCameraFailure(const ptz::StatefulPTZController& controller,
                                              const std::exception_ptr& error);
  // A reading no camera could be sent back to would be stored as a position that never applies: BadRequestError
  // naming the axis as `names` call it and saying it is the camera's reading.
  static void requirePossibleReading(const geometry::PTZPosition& reading, const geometry::PositionAxisNames& names);
  std::shared_ptr<devices::VMixFramerRole> requireFramer(const devices::Device& device) const {
    return requireRole<devices::VMixFramerRole>(device, devices::BaseKind::VMIX_FRAMER,
                                                "No framer component installed on device ");
  }
  std::shared_ptr<devices::PositionalTriggerRole> requirePositionalTrigger(const devices::Device& device) const {
    return requireRole<devices::PositionalTriggerRole>(device, devices::BaseKind::POSITIONAL_TRIGGER,
                                                       "No positional trigger component installed on device ");
  }

  // The component in the slot of `kind` if it is a Role; otherwise a refusal with `prefix` + the device's text.
  // Every role look-up (controller, tracker, director, framer, trigger, video input) is one of these.
  template <typename Role>
  std::shared_ptr<Role> requireRole(const devices::Device& device, devices::BaseKind kind,
                                    std::string_view prefix) const {
    if (auto role = device.getComponent<Role>(kind)) return role;
    refuse(std::string(prefix) + device.toString());
  }

 protected:
  devices::DeviceManager& deviceManager() const { return deviceManager_; }
  // Logs the message at WARN and throws it as a bad request.
  [[noreturn]] void refuse(const std::string& message) const;

 private:
  devices::DeviceManager& deviceManager_;
  core::Logger logger_{"tavo.rest.devices"};
};

}  // namespace tavo::rest
