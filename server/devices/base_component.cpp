/*
 * Keeps a component's settings, device link and last announced feedback under one mutex, which is
 * released before any virtual call or call into the device. A new record goes through setSettings
 * to storeSettings, which checks it and swaps it in, and then the change hook runs. A feedback
 * change goes through onStateChanged() to the log and on to the device, which is held weakly.
 */
#include "devices/base_component.h"

#include <stdexcept>
#include <string>

#include "core/logging.h"
#include "devices/device.h"
#include "devices/devices_logger.h"

namespace tavo::devices {

SettingsPtr BaseComponent::getSettings() const {
  {
    std::lock_guard lock(mutex_);
    if (settings_) return settings_;
  }
  // Defaults come from a virtual call, which a constructor cannot make; take them on first read instead.
  auto defaults = getDefaultSettings();
  if (!defaults) throw std::logic_error(std::string(componentClassName(getId())) + " has no default settings");
  std::lock_guard lock(mutex_);
  // The lock was free while the defaults were made, so a record stored meanwhile wins and these
  // defaults are dropped.
  if (!settings_) settings_ = std::move(defaults);
  return settings_;
}

std::shared_ptr<Device> BaseComponent::getDevice() const {
  std::lock_guard lock(mutex_);
  return device_.lock();
}

std::shared_ptr<Device> BaseComponent::requireDevice() const {
  auto device = getDevice();
  if (!device) throw std::logic_error("The component is not attached to a device");
  return device;
}

void BaseComponent::setSettings(SettingsPtr settings) {
  storeSettings(std::move(settings));
  onSettingsChanged();
}

void BaseComponent::storeSettings(SettingsPtr settings) {
  if (!settings) throw std::invalid_argument("Settings of " + std::string(componentClassName(getId())) + " missing");
  // Both checks come before the swap, so a refused record leaves the current one in place.
  if (!acceptsSettings(*settings)) {
    throw SettingsTypeMismatchError(std::string(componentClassName(getId())) + " does not take " +
                                    std::string(settings->typeName()));
  }
  {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
  }
}

void BaseComponent::resetSettings() {
  setSettings(getDefaultSettings());
}

void BaseComponent::onStateChanged() {
  auto device = getDevice();
  if (!device) return;
  // Read before locking, since getFeedback() is virtual and may take a lock of its own.
  auto feedback = getFeedback();
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // Nothing has been announced at first, so the first feedback counts as changed.
    changed = lastAnnounced_ != feedback;
    if (changed) lastAnnounced_ = feedback;
  }
  // The same feedback again (a source retried and failing as before) is no news for the log.
  devicesLogger().write(changed ? spdlog::level::info : spdlog::level::debug,
                        "Component feedback updated for device %s (%lld): %s - %s", device->getName(),
                        static_cast<long long>(device->getId()), componentStateName(feedback.state),
                        feedback.message.value_or("null"));
  device->onComponentUpdated(*this, changed);
}

void BaseComponent::attachTo(std::weak_ptr<Device> device) {
  std::lock_guard lock(mutex_);
  device_ = std::move(device);
}

}  // namespace tavo::devices
