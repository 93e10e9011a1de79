#include "rest/devices/base_device_resource.h"

#include "core/error_text.h"
#include "rest/errors.h"

namespace tavo::rest {

std::shared_ptr<devices::Device> BaseDeviceResource::requireDevice(std::int64_t deviceId) const {
  auto device = deviceManager_.getDevice(deviceId);
  if (!device) throw NotFoundError("Device not found");
  return device;
}

std::shared_ptr<devices::Component> BaseDeviceResource::requireComponent(const devices::Device& device,
                                                                         devices::ComponentId id) const {
  auto component = device.getComponent(devices::getBaseClass(id));
  if (component && component->getId() == id) return component;
  refuse("The requested component " + std::string(devices::componentIdName(id)) + " is not installed on device " +
         device.toString());
}

std::shared_ptr<ptz::StatefulPTZController> BaseDeviceResource::requirePTZController(
    const devices::Device& device) const {
  if (auto controller = requireController(device)->getController()) return controller;
  // A camera that could not connect keeps the reason in its feedback; the answer passes it on, so the caller
  // sees why rather than only that nothing runs.
  std::string message = "No active PTZ controller on device " + device.toString();
  auto component = device.getComponent(devices::BaseKind::CONTROLLER);
  auto feedback = component ? component->getFeedback() : devices::ComponentFeedback{};
  if (feedback.state == devices::ComponentState::ERROR && feedback.message && !feedback.message->empty()) {
    message += ": " + *feedback.message;
  }
  refuse(message);
}

std::shared_ptr<devices::PersonTrackerRole> BaseDeviceResource::requirePersonTracker(
    const devices::Device& device) const {
  auto tracker = requireTracker(device);
  if (auto personTracker = std::dynamic_pointer_cast<devices::PersonTrackerRole>(tracker)) return personTracker;
  refuse("No person tracker installed on device " + device.toString());
}

void BaseDeviceResource::refuseUnconnectedReading(const ptz::StatefulPTZController& controller) {
  auto state = controller.getState();
  if (state && state->getConnectionState() != ptz::ConnectionState::CONNECTED) {
    throw ConflictError("Camera is not connected");
  }
}

geometry::PTZPosition BaseDeviceResource::requireConnectedReading(const ptz::StatefulPTZController& controller) {
  refuseUnconnectedReading(controller);
  auto state = controller.getState();
  auto reading = state ? state->getCurrentPosition() : std::nullopt;
  if (!reading) throw ConflictError("Camera is not connected");
  return *reading;
}

void BaseDeviceResource::throwCameraFailure(const ptz::StatefulPTZController& controller,
                                            const std::exception_ptr& error) {
  const auto reason = core::errorMessage(error);
  auto state = controller.getState();
  if (state && state->getConnectionState() == ptz::ConnectionState::DISCONNECTED) {
    throw ConflictError("Camera is not connected: " + state->getConnectionProblem().value_or(reason));
  }
  throw FailedOperationError("The camera did not carry out the command: " + reason);
}

void BaseDeviceResource::requirePossibleReading(const geometry::PTZPosition& reading,
                                                const geometry::PositionAxisNames& names) {
  if (auto fault = geometry::impossiblePosition(reading.pan(), reading.tilt(), reading.fov(), names)) {
    throw BadRequestError("The camera reads a position no camera can be sent to: " + *fault);
  }
}

void BaseDeviceResource::refuse(const std::string& message) const {
  logger_.warn("%s", message.c_str());
  throw BadRequestError(message);
}

}  // namespace tavo::rest
