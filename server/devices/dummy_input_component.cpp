/*
 * Ties the input component to the dummy source through its settings reader, default settings and
 * input class.
 */
#include "devices/dummy_input_component.h"

#include "input/dummy/dummy_input.h"

namespace tavo::devices {

std::shared_ptr<const DummyInputComponentSettings> DummyInputComponent::readSettings(
    const nlohmann::ordered_json& json) {
  return DummyInputComponentSettings::fromJson(json, input::dummyInputDescriptorFromJson);
}

SettingsPtr DummyInputComponent::getDefaultSettings() const {
  // Built once, on the first call, then shared by later callers; the record is immutable, so
  // sharing it is harmless.
  static const auto defaults =
      std::make_shared<const DummyInputComponentSettings>(input::DummyInputDescriptor("dummy"), std::nullopt);
  return defaults;
}

std::type_index DummyInputComponent::getInputClass() const {
  return typeid(input::DummyInput);
}

}  // namespace tavo::devices
