#include "devices/input_failure_log.h"

#include "devices/device.h"
#include "devices/devices_logger.h"

namespace tavo::devices {

InputFailureLog::InputFailureLog() : episode_(devicesLogger(), "", core::ErrorEpisode::Level::WARN) {}

void InputFailureLog::streamFailed(const Device* device, std::string_view reason) {
  episode_.failed("Input of device " + deviceText(device) + " failed: " + std::string(reason));
}

void InputFailureLog::openFailed(const Device* device, std::string_view reason) {
  episode_.failed("Input of device " + deviceText(device) + " failed to open: " + std::string(reason));
}

std::string InputFailureLog::deviceText(const Device* device) {
  return device ? device->getName() + " (" + std::to_string(device->getId()) + ")" : std::string("null");
}

}  // namespace tavo::devices
