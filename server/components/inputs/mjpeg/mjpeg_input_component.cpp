#include "components/inputs/mjpeg/mjpeg_input_component.h"

#include "input/mjpeg/mjpeg_input.h"

namespace tavo::devices {

std::shared_ptr<const MJPEGInputComponentSettings> MJPEGInputComponent::readSettings(
    const nlohmann::ordered_json& json) {
  return MJPEGInputComponentSettings::fromJson(json, input::mjpegInputDescriptorFromJson);
}

SettingsPtr MJPEGInputComponent::getDefaultSettings() const {
  static const auto defaults = std::make_shared<const MJPEGInputComponentSettings>(std::nullopt, std::nullopt);
  return defaults;
}

std::type_index MJPEGInputComponent::getInputClass() const {
  return typeid(input::MJPEGInput);
}

void registerMJPEGInputComponent(ComponentFactory& factory, const VideoInputServices& services) {
  factory.registerComponent(ComponentId::INPUT_MJPEG,
                            videoInputCreator<MJPEGInputComponent>(services, "input-video-mjpeg"));
  factory.registerSettingsReader(ComponentId::INPUT_MJPEG, [](const nlohmann::ordered_json& json) -> SettingsPtr {
    return MJPEGInputComponent::readSettings(json);
  });
}

}  // namespace tavo::devices
