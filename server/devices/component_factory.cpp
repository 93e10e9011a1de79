#include "devices/component_factory.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "core/logging.h"
#include "devices/devices_logger.h"
#include "devices/raw_component_settings.h"
#include "devices/unavailable_component.h"

namespace tavo::devices {

namespace {

std::size_t slot(ComponentId kind) {
  auto index = static_cast<std::size_t>(kind);
  if (index >= kComponentIdCount) throw std::invalid_argument("Unknown component kind");
  return index;
}

}  // namespace

void ComponentFactory::registerComponent(ComponentId kind, Creator creator) {
  if (!creator) throw std::invalid_argument("No constructor given for " + std::string(componentIdName(kind)));
  std::unique_lock lock(mutex_);
  auto& entry = creators_[slot(kind)];
  if (entry) throw std::invalid_argument(std::string(componentIdName(kind)) + " is registered already");
  entry = std::move(creator);
}

void ComponentFactory::registerSettingsReader(ComponentId kind, SettingsReader reader) {
  if (!reader) throw std::invalid_argument("No settings reader given for " + std::string(componentIdName(kind)));
  std::unique_lock lock(mutex_);
  auto& entry = readers_[slot(kind)];
  if (entry) throw std::invalid_argument("Settings of " + std::string(componentIdName(kind)) + " have a reader");
  entry = std::move(reader);
}

bool ComponentFactory::isAvailable(ComponentId kind) const {
  std::shared_lock lock(mutex_);
  return static_cast<bool>(creators_[slot(kind)]);
}

std::shared_ptr<Component> ComponentFactory::create(ComponentId kind) const {
  Creator creator;
  {
    std::shared_lock lock(mutex_);
    creator = creators_[slot(kind)];
  }
  if (!creator) {
    devicesLogger().warn("Component %s is not available, using a placeholder that keeps its settings",
                         std::string(componentIdName(kind)).c_str());
    return std::make_shared<UnavailableComponent>(kind);
  }
  auto component = creator();
  if (!component || component->getId() != kind) {
    throw std::logic_error("The constructor registered for " + std::string(componentIdName(kind)) +
                           " built no component of that kind");
  }
  return component;
}

SettingsPtr ComponentFactory::readSettings(ComponentId kind, const nlohmann::ordered_json& json) const {
  SettingsReader reader;
  {
    std::shared_lock lock(mutex_);
    reader = readers_[slot(kind)];
  }
  if (!reader) return std::make_shared<RawComponentSettings>(kind, json);
  auto settings = reader(json);
  if (!settings) throw std::invalid_argument("Settings of " + std::string(settingsKey(kind)) + " could not be read");
  return settings;
}

runtime::ScheduledExecutor& ComponentFactory::criticalScheduler() {
  std::lock_guard lock(criticalMutex_);
  if (!criticalScheduler_) {
    criticalScheduler_ = std::make_unique<runtime::ScheduledThreadPool>(runtime::PoolOptions{
        .name = "critical-scheduler", .threads = 1, .threadName = [](int) { return std::string("critical-scheduler"); }});
  }
  return *criticalScheduler_;
}

void ComponentFactory::close() {
  std::lock_guard lock(criticalMutex_);
  if (criticalScheduler_) criticalScheduler_->close();
}

}  // namespace tavo::devices
