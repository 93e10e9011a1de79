/*
 * Connects the local camera input to the component factory: one registration creates the
 * component, the other turns stored JSON into its settings. The camera backend travels only with
 * the settings, inside the descriptors that the reader builds, so the component creator is not
 * given it.
 */
#include "components/inputs/webcam/webcam_input_component.h"

#include "input/webcam/webcam_input.h"

namespace tavo::components {

std::shared_ptr<const WebcamInputComponentSettings> WebcamInputComponent::readSettings(
    const nlohmann::ordered_json& json, std::shared_ptr<input::CameraBackend> backend) {
  return WebcamInputComponentSettings::fromJson(json, [backend](const nlohmann::ordered_json& descriptor) {
    return input::webcamInputDescriptorFromJson(descriptor, backend);
  });
}

devices::SettingsPtr WebcamInputComponent::getDefaultSettings() const {
  // Built on first use and then shared by all callers, which the const type permits. It holds
  // neither descriptor nor crop, so a new component has no camera chosen.
  static const auto defaults = std::make_shared<const WebcamInputComponentSettings>(std::nullopt, std::nullopt);
  return defaults;
}

std::type_index WebcamInputComponent::getInputClass() const {
  return typeid(input::WebcamInput);
}

void registerWebcamInputComponent(devices::ComponentFactory& factory, const devices::VideoInputServices& services,
                                  std::shared_ptr<input::CameraBackend> cameraBackend) {
  factory.registerComponent(devices::ComponentId::INPUT_WEBCAM,
                            devices::videoInputCreator<WebcamInputComponent>(services, "input-video-webcam"));
  // The reader keeps the backend for as long as it is registered, and each document it reads gets
  // the same one.
  factory.registerSettingsReader(
      devices::ComponentId::INPUT_WEBCAM,
      [backend = std::move(cameraBackend)](const nlohmann::ordered_json& json) -> devices::SettingsPtr {
        return WebcamInputComponent::readSettings(json, backend);
      });
}

}  // namespace tavo::components
