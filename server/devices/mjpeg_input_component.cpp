/*
 * Binds the generic input component to MJPEG by supplying its settings parser, default settings
 * and input class.
 */
#include "devices/mjpeg_input_component.h"

#include "input/mjpeg/mjpeg_input.h"

namespace tavo::devices {

std::shared_ptr<const MJPEGInputComponentSettings> MJPEGInputComponent::readSettings(
    const nlohmann::ordered_json& json) {
  return MJPEGInputComponentSettings::fromJson(json, input::mjpegInputDescriptorFromJson);
}

SettingsPtr MJPEGInputComponent::getDefaultSettings() const {
  // Built once, on the first call; later calls hand out the same immutable object.
  static const auto defaults = std::make_shared<const MJPEGInputComponentSettings>(std::nullopt, std::nullopt);
  return defaults;
}

std::type_index MJPEGInputComponent::getInputClass() const {
  return typeid(input::MJPEGInput);
}

}  // namespace tavo::devices
