#include "components/inputs/decklink/decklink_input_component.h"

#include "input/decklink/decklink_input.h"

namespace tavo::devices {

SettingsPtr DeckLinkInputComponent::getDefaultSettings() const {
  static const auto defaults = std::make_shared<const DeckLinkInputComponentSettings>(std::nullopt, std::nullopt);
  return defaults;
}

std::type_index DeckLinkInputComponent::getInputClass() const {
  return typeid(input::DeckLinkInput);
}

void registerDeckLinkInputComponent(ComponentFactory& factory, const VideoInputServices& services,
                                    std::shared_ptr<decklink::DeckLinkNative> native) {
  factory.registerComponent(ComponentId::INPUT_DECKLINK,
                            videoInputCreator<DeckLinkInputComponent>(services, "input-video-decklink"));
  factory.registerSettingsReader(
      ComponentId::INPUT_DECKLINK, [native = std::move(native)](const nlohmann::ordered_json& json) -> SettingsPtr {
        return DeckLinkInputComponentSettings::fromJson(json, [&native](const nlohmann::ordered_json& descriptor) {
          return input::deckLinkInputDescriptorFromJson(descriptor, native);
        });
      });
}

}  // namespace tavo::devices
