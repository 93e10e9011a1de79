#include "components/inputs/webcam/webcam_input_component.h"

#include "input/webcam/webcam_input.h"

namespace tavo::devices {

std::shared_ptr<const WebcamInputComponentSettings> WebcamInputComponent::readSettings(
    const nlohmann::ordered_json& json, std::shared_ptr<input::CameraBackend> backend) {
  return WebcamInputComponentSettings::fromJson(json, [backend](const nlohmann::ordered_json& descriptor) {
    return input::webcamInputDescriptorFromJson(descriptor, backend);
  });
}

SettingsPtr WebcamInputComponent::getDefaultSettings() const {
  static const auto defaults = std::make_shared<const WebcamInputComponentSettings>(std::nullopt, std::nullopt);
  return defaults;
}

std::type_index WebcamInputComponent::getInputClass() const {
  return typeid(input::WebcamInput);
}

void registerWebcamInputComponent(ComponentFactory& factory, const VideoInputServices& services,
                                  std::shared_ptr<input::CameraBackend> cameraBackend) {
  factory.registerComponent(ComponentId::INPUT_WEBCAM,
                            videoInputCreator<WebcamInputComponent>(services, "input-video-webcam"));
  factory.registerSettingsReader(
      ComponentId::INPUT_WEBCAM,
      [backend = std::move(cameraBackend)](const nlohmann::ordered_json& json) -> SettingsPtr {
        return WebcamInputComponent::readSettings(json, backend);
      });
}

}  // namespace tavo::devices
