#pragma once

#include "components/device_core.h"
#include "devices/base_video_input_component.h"
#include "devices/input_component_settings.h"
#include "devices/video_input_components.h"
#include "input/dummy/dummy_input_descriptor.h"

namespace tavo::components {

using devices::BaseVideoInputComponent;
using devices::VideoInputServices;
using devices::VideoInputSettings;

using DummyInputComponentSettings = VideoInputSettings<input::DummyInputDescriptor, ComponentId::INPUT_DUMMY>;

// The input of a device without a camera: black frames from the dummy source. Its defaults name the source
// "dummy", so it runs as soon as it is enabled.
class DummyInputComponent final : public BaseVideoInputComponent {
 public:
  using BaseVideoInputComponent::BaseVideoInputComponent;

  static std::shared_ptr<const DummyInputComponentSettings> readSettings(const nlohmann::ordered_json& json);

  // Component
  ComponentId getId() const override { return ComponentId::INPUT_DUMMY; }
  // BaseComponent
  SettingsPtr getDefaultSettings() const override;
  // BaseVideoInputComponent
  std::type_index getInputClass() const override;
};

// Registers the dummy input kind (threads "input-video-dummy-N") and the reader of its settings.
void registerDummyInputComponent(ComponentFactory& factory, const VideoInputServices& services);

}  // namespace tavo::components
