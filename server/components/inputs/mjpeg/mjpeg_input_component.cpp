/*
 * Supplies what the MJPEG input adds to the shared video component: its settings reader, empty
 * defaults, the class of its source and a hint for snapshot addresses. Registration ties the
 * creator and the reader to one component ID.
 */
#include "components/inputs/mjpeg/mjpeg_input_component.h"

#include "input/mjpeg/mjpeg_input.h"

namespace tavo::components {

std::shared_ptr<const MJPEGInputComponentSettings> MJPEGInputComponent::readSettings(
    const nlohmann::ordered_json& json) {
  return MJPEGInputComponentSettings::fromJson(json, input::mjpegInputDescriptorFromJson);
}

devices::SettingsPtr MJPEGInputComponent::getDefaultSettings() const {
  // Neither a camera nor a crop: without a descriptor there is no address to open.
  static const auto defaults = std::make_shared<const MJPEGInputComponentSettings>(std::nullopt, std::nullopt);
  return defaults;
}

std::type_index MJPEGInputComponent::getInputClass() const {
  return typeid(input::MJPEGInput);
}

std::string MJPEGInputComponent::describeShortStream(int pictures) const {
  // The base text is kept whole. For 2 pictures it is returned as it is; for 1 it becomes "The
  // source closes its stream after each picture; give the address of its MJPEG stream".
  auto text = BaseVideoInputComponent::describeShortStream(pictures);
  return pictures == 1 ? text + "; give the address of its MJPEG stream" : text;
}

void registerMJPEGInputComponent(devices::ComponentFactory& factory, const devices::VideoInputServices& services) {
  factory.registerComponent(devices::ComponentId::INPUT_MJPEG,
                            devices::videoInputCreator<MJPEGInputComponent>(services, "input-video-mjpeg"));
  factory.registerSettingsReader(devices::ComponentId::INPUT_MJPEG,
                                 [](const nlohmann::ordered_json& json) -> devices::SettingsPtr {
                                   return MJPEGInputComponent::readSettings(json);
                                 });
}

}  // namespace tavo::components
