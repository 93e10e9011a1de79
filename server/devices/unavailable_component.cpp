/*
 * Derives the error feedback, the empty default settings and the settings check from the
 * component's kind alone.
 */
#include "devices/unavailable_component.h"

#include <string>

#include "devices/raw_component_settings.h"

namespace tavo::devices {

ComponentFeedback UnavailableComponent::getFeedback() const {
  return {ComponentState::ERROR, std::string(componentClassName(kind_)) + " is not available"};
}

SettingsPtr UnavailableComponent::getDefaultSettings() const {
  return std::make_shared<RawComponentSettings>(kind_, nlohmann::ordered_json::object());
}

bool UnavailableComponent::acceptsSettings(const ComponentSettings& settings) const {
  // Compares names rather than C++ types, since the record may be of different classes.
  return settings.typeName() == settingsRecordName(kind_);
}

}  // namespace tavo::devices
