/*
 * Reads audio input settings from JSON, writes them back, and compares, hashes and prints them.
 * The objects are shared as pointers to const and have no setters, so a change of settings means a
 * new object.
 */
#include "components/inputs/audio/audio_input_component_settings.h"

#include "core/value_hash.h"
#include "input/json_members.h"

namespace tavo::components {

std::shared_ptr<const AudioInputComponentSettings> AudioInputComponentSettings::fromJson(
    const nlohmann::ordered_json& json, std::shared_ptr<audio::PortAudioApi> api) {
  if (!json.is_object()) throw std::invalid_argument("AudioInputComponentSettings must be a JSON object");
  std::optional<audio::AudioInputDescriptor> descriptor;
  // Null and missing are treated alike, which lets fromJson read back what toJson writes for
  // settings without a device.
  if (auto found = json.find("descriptor"); found != json.end() && !found->is_null()) {
    descriptor.emplace(audio::audioInputDescriptorFromJson(*found, std::move(api)));
  }
  return std::make_shared<const AudioInputComponentSettings>(
      std::move(descriptor), input::readIntMember(json, "channel", "The audio input's"));
}

std::shared_ptr<const AudioInputComponentSettings> AudioInputComponentSettings::defaults() {
  // Built once, on the first call, and shared by later callers.
  static const auto shared = std::make_shared<const AudioInputComponentSettings>(std::nullopt, 0);
  return shared;
}

std::string AudioInputComponentSettings::toString() const {
  return "AudioInputComponentSettings[descriptor=" + (descriptor_ ? descriptor_->toString() : std::string("null")) +
         ", channel=" + std::to_string(channel_) + "]";
}

nlohmann::ordered_json AudioInputComponentSettings::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  // Without a device the key is still written, with an explicit null.
  json["descriptor"] = descriptor_ ? nlohmann::ordered_json(*descriptor_) : nlohmann::ordered_json();
  json["channel"] = channel_;
  return json;
}

bool AudioInputComponentSettings::equals(const devices::ComponentSettings& other) const {
  // Settings of another type give a null pointer here and so compare as unequal.
  const auto* same = dynamic_cast<const AudioInputComponentSettings*>(&other);
  return same != nullptr && same->descriptor_ == descriptor_ && same->channel_ == channel_;
}

std::int32_t AudioInputComponentSettings::hashCode() const {
  // Uses the same two fields as equals, so equal settings have equal hashes.
  return core::hashCombine(descriptor_ ? descriptor_->hashCode() : 0, channel_);
}

}  // namespace tavo::components
