/*
 * Supplies what sets the capture card input apart from its base class: empty default settings, the
 * class of its input, and the registration of its creator and settings reader with the factory.
 */
#include "components/inputs/decklink/decklink_input_component.h"

#include "input/decklink/decklink_input.h"

namespace tavo::components {

devices::SettingsPtr DeckLinkInputComponent::getDefaultSettings() const {
  // One immutable instance, built on first use and shared by later callers.
  static const auto defaults = std::make_shared<const DeckLinkInputComponentSettings>(std::nullopt, std::nullopt);
  return defaults;
}

std::type_index DeckLinkInputComponent::getInputClass() const {
  return typeid(input::DeckLinkInput);
}

void registerDeckLinkInputComponent(devices::ComponentFactory& factory, const devices::VideoInputServices& services,
                                    std::shared_ptr<decklink::DeckLinkNative> native) {
  factory.registerComponent(devices::ComponentId::INPUT_DECKLINK,
                            devices::videoInputCreator<DeckLinkInputComponent>(services, "input-video-decklink"));
  factory.registerSettingsReader(
      devices::ComponentId::INPUT_DECKLINK,
      [native = std::move(native)](const nlohmann::ordered_json& json) -> devices::SettingsPtr {
        // The outer lambda owns `native` for as long as it is registered; the inner one borrows it
        // for this call.
        return DeckLinkInputComponentSettings::fromJson(json, [&native](const nlohmann::ordered_json& descriptor) {
          return input::deckLinkInputDescriptorFromJson(descriptor, native);
        });
      });
}

}  // namespace tavo::components
