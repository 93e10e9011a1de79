#include "components/inputs/dummy/dummy_input_component.h"

#include "input/dummy/dummy_input.h"

namespace tavo::devices {

std::shared_ptr<const DummyInputComponentSettings> DummyInputComponent::readSettings(
    const nlohmann::ordered_json& json) {
  return DummyInputComponentSettings::fromJson(json, input::dummyInputDescriptorFromJson);
}

SettingsPtr DummyInputComponent::getDefaultSettings() const {
  static const auto defaults =
      std::make_shared<const DummyInputComponentSettings>(input::DummyInputDescriptor("dummy"), std::nullopt);
  return defaults;
}

std::type_index DummyInputComponent::getInputClass() const {
  return typeid(input::DummyInput);
}

void registerDummyInputComponent(ComponentFactory& factory, const VideoInputServices& services) {
  factory.registerComponent(ComponentId::INPUT_DUMMY,
                            videoInputCreator<DummyInputComponent>(services, "input-video-dummy"));
  factory.registerSettingsReader(ComponentId::INPUT_DUMMY, [](const nlohmann::ordered_json& json) -> SettingsPtr {
    return DummyInputComponent::readSettings(json);
  });
}

}  // namespace tavo::devices
