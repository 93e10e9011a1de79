#pragma once

#include "components/device_core.h"
#include "devices/base_video_input_component.h"
#include "devices/input_component_settings.h"
#include "devices/video_input_components.h"
#include "input/webcam/camera_capture.h"
#include "input/webcam/webcam_input_descriptor.h"

namespace tavo::components {

using devices::BaseVideoInputComponent;
using devices::VideoInputServices;
using devices::VideoInputSettings;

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

// Registers the local camera input kind (threads "input-video-webcam-N") and the reader of its settings; local
// cameras are captured through `cameraBackend`, none: OpenCV.
void registerWebcamInputComponent(ComponentFactory& factory, const VideoInputServices& services,
                                  std::shared_ptr<input::CameraBackend> cameraBackend = nullptr);

}  // namespace tavo::components
