/*
 * Supplies what the dummy input adds to the shared video component: a settings reader, default
 * settings and the class of its source. Registration puts a creator and a reader under the same
 * component ID, so JSON for that ID ends up in readSettings().
 */
#include "components/inputs/dummy/dummy_input_component.h"

#include "input/dummy/dummy_input.h"

namespace tavo::components {

std::shared_ptr<const DummyInputComponentSettings> DummyInputComponent::readSettings(
    const nlohmann::ordered_json& json) {
  return DummyInputComponentSettings::fromJson(json, input::dummyInputDescriptorFromJson);
}

devices::SettingsPtr DummyInputComponent::getDefaultSettings() const {
  // Built at the first call and then shared by all components of this kind, which works because
  // the object is const.
  static const auto defaults =
      std::make_shared<const DummyInputComponentSettings>(input::DummyInputDescriptor("dummy"), std::nullopt);
  return defaults;
}

std::type_index DummyInputComponent::getInputClass() const {
  return typeid(input::DummyInput);
}

void registerDummyInputComponent(devices::ComponentFactory& factory, const devices::VideoInputServices& services) {
  factory.registerComponent(devices::ComponentId::INPUT_DUMMY,
                            devices::videoInputCreator<DummyInputComponent>(services, "input-video-dummy"));
  factory.registerSettingsReader(devices::ComponentId::INPUT_DUMMY,
                                 [](const nlohmann::ordered_json& json) -> devices::SettingsPtr {
                                   // The lambda's declared return type turns the concrete settings
                                   // pointer into the general SettingsPtr.
                                   return DummyInputComponent::readSettings(json);
                                 });
}

}  // namespace tavo::components
