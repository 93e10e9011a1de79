#pragma once

#include "devices/base_video_input_component.h"
#include "devices/input_component_settings.h"
#include "input/webcam/webcam_input_descriptor.h"

namespace tavo::devices {

using WebcamInputComponentSettings = VideoInputSettings<input::WebcamInputDescriptor, ComponentId::INPUT_WEBCAM>;

// The input of a device whose camera is attached to this machine. Needs a camera chosen (a descriptor from
// local-camera discovery) before it opens anything.
class WebcamInputComponent final : public BaseVideoInputComponent {
 public:
  using BaseVideoInputComponent::BaseVideoInputComponent;

  // Descriptors read here capture through `backend` (none: OpenCV).
  static std::shared_ptr<const WebcamInputComponentSettings> readSettings(
      const nlohmann::ordered_json& json, std::shared_ptr<input::CameraBackend> backend = nullptr);

  // Component
  ComponentId getId() const override { return ComponentId::INPUT_WEBCAM; }
  // BaseComponent
  SettingsPtr getDefaultSettings() const override;
  // BaseVideoInputComponent
  std::type_index getInputClass() const override;
};

}  // namespace tavo::devices
