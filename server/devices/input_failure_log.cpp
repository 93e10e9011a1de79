/*
 * Puts the device in front of a failure's reason and hands the text to one error episode, which
 * does the logging and answers with the text to show.
 */
#include "devices/input_failure_log.h"

#include "devices/device.h"
#include "devices/devices_logger.h"

namespace tavo::devices {
namespace {

std::string deviceText(const Device* device) {
  return device ? device->getName() + " (" + std::to_string(device->getId()) + ")" : std::string("null");
}

}  // namespace

InputFailureLog::InputFailureLog() : episode_(devicesLogger(), "", core::ErrorEpisode::Level::WARN) {}

std::string InputFailureLog::streamFailed(const Device* device, std::string_view reason) {
  return failed(device, " failed: ", reason);
}

std::string InputFailureLog::openFailed(const Device* device, std::string_view reason) {
  return failed(device, " failed to open: ", reason);
}

std::string InputFailureLog::failed(const Device* device, std::string_view what, std::string_view reason) {
  auto head = "Input of device " + deviceText(device) + std::string(what);
  auto told = episode_.failed(head + std::string(reason));
  // For a repeat the episode answers with its first text, so a reason ending "after 5001 ms" can
  // come back as "after 5000 ms". Callers want only the reason, so the head is cut off; a text
  // with another head yields the reason passed in.
  return told.starts_with(head) ? told.substr(head.size()) : std::string(reason);
}

void InputFailureLog::recovered() {
  episode_.recovered();
}

}  // namespace tavo::devices
