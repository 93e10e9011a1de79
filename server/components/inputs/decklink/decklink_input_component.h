#pragma once

#include <memory>

#include "components/device_core.h"
#include "decklink/decklink_native.h"
#include "devices/base_video_input_component.h"
#include "devices/input_component_settings.h"
#include "devices/video_input_components.h"
#include "input/decklink/decklink_input_descriptor.h"

namespace tavo::components {

using devices::BaseVideoInputComponent;
using devices::VideoInputServices;
using devices::VideoInputSettings;

using DeckLinkInputComponentSettings = VideoInputSettings<input::DeckLinkInputDescriptor, ComponentId::INPUT_DECKLINK>;

// The input of a device whose picture comes from a capture card. Needs a card chosen before it opens
// anything; a card that cannot be opened is tried again after 5 s.
class DeckLinkInputComponent final : public BaseVideoInputComponent {
 public:
  using BaseVideoInputComponent::BaseVideoInputComponent;

  // Component
  ComponentId getId() const override { return ComponentId::INPUT_DECKLINK; }
  // BaseComponent
  SettingsPtr getDefaultSettings() const override;
  // BaseVideoInputComponent
  std::type_index getInputClass() const override;
};

// Registers the capture card input kind (threads "input-video-decklink-N") and the reader of its settings,
// whose descriptors open cards through `native`.
void registerDeckLinkInputComponent(ComponentFactory& factory, const VideoInputServices& services,
                                    std::shared_ptr<decklink::DeckLinkNative> native);

}  // namespace tavo::components
