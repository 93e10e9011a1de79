#include "switcher/idle_switcher_service.h"

#include <nlohmann/json.hpp>

#include "core/json_reader.h"

namespace tavo::switcher {

void IdleSwitcherService::init(SwitcherDriver kind) {
  std::lock_guard lock(mutex_);
  if (kind_) logger_.info("Shutting down %s switcher", std::string(toString(*kind_)).c_str());
  kind_ = kind;
  properties_.reset();
  logger_.info("Initialized %s switcher", std::string(toString(kind)).c_str());
}

void IdleSwitcherService::loadProperties(const std::string& propertiesJson) {
  std::lock_guard lock(mutex_);
  if (!kind_) throw NoSwitcherError();
  nlohmann::json properties;
  try {
    properties = core::readJson(propertiesJson);
  } catch (const core::MalformedJsonError& error) {
    throw SwitcherPropertiesError(std::string("Unreadable switcher properties: ") + error.what());
  }
  if (!properties.is_object()) throw SwitcherPropertiesError("Switcher properties must be a JSON object");
  properties_ = propertiesJson;
  logger_.info("Updating to deserialized properties: %s", properties.dump().c_str());
}

void IdleSwitcherService::connect() {
  std::lock_guard lock(mutex_);
  if (!kind_) throw NoSwitcherError();
  // There is no driver to connect through yet; the switcher stays unconnected.
  logger_.info("Connecting to %s switcher with properties %s", std::string(toString(*kind_)).c_str(),
               properties_.value_or("{}").c_str());
}

std::optional<SwitcherDriver> IdleSwitcherService::kind() const {
  std::lock_guard lock(mutex_);
  return kind_;
}

std::optional<std::string> IdleSwitcherService::properties() const {
  std::lock_guard lock(mutex_);
  return properties_;
}

}  // namespace tavo::switcher
