#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <typeindex>

#include "devices/base_video_input_component.h"
#include "devices/component_factory.h"
#include "devices/input_component_settings.h"
#include "input/testing/scripted_video_input.h"

namespace tavo::devices::testing {

using ScriptedSettings = VideoInputSettings<input::testing::ScriptedInputDescriptor, ComponentId::INPUT_DUMMY>;

// A video input kind (in the dummy input's slot) over scripted sources, so tests decide when frames come, when
// the source ends and when it cannot open.
class ScriptedInputComponent final : public BaseVideoInputComponent {
 public:
  using BaseVideoInputComponent::BaseVideoInputComponent;
  ComponentId getId() const override { return ComponentId::INPUT_DUMMY; }
  SettingsPtr getDefaultSettings() const override {
    return std::make_shared<const ScriptedSettings>(std::nullopt, std::nullopt);
  }
  std::type_index getInputClass() const override { return typeid(input::testing::ScriptedVideoInput); }
};

// Reads {"descriptor": {"name": ...}, "crop": ...} into sources of `connections`, as a stored device is read.
inline ComponentFactory::SettingsReader scriptedSettingsReader(
    std::shared_ptr<input::testing::ScriptedInputDescriptor::Connections> connections) {
  return [connections](const nlohmann::ordered_json& json) -> SettingsPtr {
    return ScriptedSettings::fromJson(json, [&](const nlohmann::ordered_json& descriptor) {
      return input::testing::ScriptedInputDescriptor(descriptor.at("name").get<std::string>(), connections);
    });
  };
}

}  // namespace tavo::devices::testing
