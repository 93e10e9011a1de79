#pragma once

#include "components/device_core.h"
#include "devices/base_video_input_component.h"
#include "devices/input_component_settings.h"
#include "devices/video_input_components.h"
#include "input/mjpeg/mjpeg_input_descriptor.h"

namespace tavo::components {

using devices::BaseVideoInputComponent;
using devices::VideoInputServices;
using devices::VideoInputSettings;

using MJPEGInputComponentSettings = VideoInputSettings<input::MJPEGInputDescriptor, ComponentId::INPUT_MJPEG>;

// The input of a device whose camera or encoder serves MJPEG over HTTP. Needs a camera address before it
// opens anything; a camera that cannot be reached or refuses the login shows the camera's answer in the
// feedback and is tried again after 5 s.
class MJPEGInputComponent final : public BaseVideoInputComponent {
 public:
  using BaseVideoInputComponent::BaseVideoInputComponent;

  static std::shared_ptr<const MJPEGInputComponentSettings> readSettings(const nlohmann::ordered_json& json);

  // Component
  ComponentId getId() const override { return ComponentId::INPUT_MJPEG; }
  // BaseComponent
  SettingsPtr getDefaultSettings() const override;
  // BaseVideoInputComponent
  std::type_index getInputClass() const override;
  // One picture per request is a snapshot address: "...; give the address of its MJPEG stream".
  std::string describeShortStream(int pictures) const override;
};

// Registers the MJPEG camera input kind (threads "input-video-mjpeg-N") and the reader of its settings.
void registerMJPEGInputComponent(ComponentFactory& factory, const VideoInputServices& services);

}  // namespace tavo::components
