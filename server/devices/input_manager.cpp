/*
 * Finds or connects the input for a descriptor and keeps the connected ones in inputs_. getInput()
 * looks up, drops a closed match, connects and registers under one hold of mutex_, while the other
 * public methods lock it just to read. findLocked() expects the lock to be held already, because a
 * std::mutex must not be locked twice by one thread.
 */
#include "devices/input_manager.h"

#include <algorithm>
#include <stdexcept>

#include "core/logging.h"
#include "devices/devices_logger.h"
#include "input/input_errors.h"

namespace tavo::devices {

std::shared_ptr<input::Input> InputManager::getInput(const input::InputDescriptor& descriptor,
                                                     std::type_index inputClass, bool retrying) {
  const auto level = retrying ? spdlog::level::debug : spdlog::level::info;
  const auto& logger = devicesLogger();
  // Held through the connect as well, so that two requests for one source get one input.
  std::lock_guard lock(mutex_);
  if (auto existing = findLocked(descriptor, inputClass)) {
    TAVO_LOG(logger, level, "Found existing input for %s", descriptor.toString());
    if (!existing->isClosed()) return existing;
    TAVO_LOG(logger, level, "Found input %s already closed, opening new input", existing->toString());
    // Removed before the connect, so when connect() throws or returns null the closed input is
    // already off the list.
    inputs_.erase(std::find(inputs_.begin(), inputs_.end(), existing));
  }
  auto connected = descriptor.connect();
  if (!connected) throw input::InputIOError(descriptor.notConnectedReason());
  // Checked before registering, so an input of the wrong class never enters the list.
  if (std::type_index(typeid(*connected)) != inputClass) {
    throw std::logic_error(descriptor.toString() + " connected an input of another kind");
  }
  inputs_.push_back(connected);
  TAVO_LOG(logger, level, "Connected to %s", connected->toString());
  return connected;
}

std::shared_ptr<input::Input> InputManager::findExistingInput(const input::InputDescriptor& descriptor,
                                                              std::type_index inputClass) const {
  std::lock_guard lock(mutex_);
  return findLocked(descriptor, inputClass);
}

std::shared_ptr<input::Input> InputManager::findLocked(const input::InputDescriptor& descriptor,
                                                       std::type_index inputClass) const {
  for (const auto& input : inputs_) {
    // The class is compared first, so matches() sees only inputs of the asked class; a subclass
    // does not count.
    if (std::type_index(typeid(*input)) == inputClass && descriptor.matches(*input)) return input;
  }
  return nullptr;
}

std::vector<std::shared_ptr<input::Input>> InputManager::getInputs() const {
  std::lock_guard lock(mutex_);
  return inputs_;
}

}  // namespace tavo::devices
