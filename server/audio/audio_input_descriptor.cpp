#include "audio/audio_input_descriptor.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "audio/audio_input.h"
#include "audio/audio_logger.h"
#include "core/value_hash.h"
#include "input/json_members.h"

namespace tavo::audio {
namespace {

std::optional<std::string> readText(const nlohmann::ordered_json& json, const char* key) {
  auto member = json.find(key);
  if (member == json.end() || member->is_null()) return std::nullopt;
  if (!member->is_string()) throw std::invalid_argument(std::string("The audio input's ") + key + " must be a text");
  return member->get<std::string>();
}

bool readFlag(const nlohmann::ordered_json& json, const char* key) {
  auto member = json.find(key);
  if (member == json.end() || member->is_null()) return false;
  if (!member->is_boolean())
    throw std::invalid_argument(std::string("The audio input's ") + key + " must be a boolean");
  return member->get<bool>();
}

}  // namespace

AudioInputDescriptor::AudioInputDescriptor(std::optional<std::string> name, std::optional<std::string> hostApi,
                                           std::int32_t channels, bool isDefaultHostApi,
                                           std::shared_ptr<PortAudioApi> api)
    : name_(std::move(name)),
      hostApi_(std::move(hostApi)),
      channels_(channels),
      isDefaultHostApi_(isDefaultHostApi),
      api_(std::move(api)) {}

PortAudioApi& AudioInputDescriptor::requireApi() const {
  if (!api_) throw std::logic_error("The audio input descriptor has no audio library");
  return *api_;
}

const std::string& AudioInputDescriptor::requireText(const std::optional<std::string>& text, const char* what) const {
  if (!text) throw std::invalid_argument(std::string("The audio input descriptor has no ") + what);
  return *text;
}

int AudioInputDescriptor::getHostApiIndex() const {
  auto& api = requireApi();
  const auto& wanted = requireText(hostApi_, "host API");
  int count = checkPortAudio(api, api.getHostApiCount());
  for (int index = 0; index < count; ++index) {
    const PaHostApiInfo* info = api.getHostApiInfo(index);
    if (info && info->name && wanted == info->name) return index;
  }
  return -1;
}

std::shared_ptr<input::Input> AudioInputDescriptor::connect() const {
  auto& api = requireApi();
  const auto& wantedName = requireText(name_, "name");
  int hostApi = getHostApiIndex();
  if (hostApi == -1) {
    // Its component's failure log tells the device not found, once however often it is enabled.
    audioLogger().debug("Host API '%s' not found", hostApi_->c_str());
    return nullptr;
  }
  int count = checkPortAudio(api, api.getDeviceCount());
  for (int device = 0; device < count; ++device) {
    const PaDeviceInfo* info = api.getDeviceInfo(device);
    if (!info || info->hostApi != hostApi || info->maxInputChannels < 1) continue;
    if (info->name && wantedName == info->name) return std::make_shared<AudioInput>(api_, device);
  }
  return nullptr;
}

bool AudioInputDescriptor::matches(const input::Input& input) const {
  if (typeid(input) != typeid(AudioInput)) return false;
  const auto& audio = static_cast<const AudioInput&>(input);
  return requireText(name_, "name") == audio.getName() && requireText(hostApi_, "host API") == audio.getHostApi() &&
         channels_ == audio.getChannels();
}

std::string AudioInputDescriptor::toString() const {
  return "AudioInputDescriptor{name='" + name_.value_or("null") + "', hostApi='" + hostApi_.value_or("null") +
         "', channels=" + std::to_string(channels_) + ", isDefaultHostApi=" + (isDefaultHostApi_ ? "true" : "false") +
         "}";
}

std::string AudioInputDescriptor::notConnectedReason() const {
  return "The audio device \"" + name_.value_or("null") + "\" (" + hostApi_.value_or("null") + ") was not found";
}

std::int32_t AudioInputDescriptor::hashCode() const {
  std::int32_t hash = core::hashOf(name_);
  hash = core::hashCombine(hash, core::hashOf(hostApi_));
  hash = core::hashCombine(hash, channels_);
  return core::hashCombine(hash, core::hashBool(isDefaultHostApi_));
}

void to_json(nlohmann::ordered_json& json, const AudioInputDescriptor& descriptor) {
  json = nlohmann::ordered_json::object();
  json["name"] = descriptor.getName() ? nlohmann::ordered_json(*descriptor.getName()) : nlohmann::ordered_json();
  json["hostApi"] = descriptor.hostApi() ? nlohmann::ordered_json(*descriptor.hostApi()) : nlohmann::ordered_json();
  json["channels"] = descriptor.channels();
  json["isDefaultHostApi"] = descriptor.isDefaultHostApi();
}

AudioInputDescriptor audioInputDescriptorFromJson(const nlohmann::ordered_json& json,
                                                  std::shared_ptr<PortAudioApi> api) {
  if (!json.is_object()) throw std::invalid_argument("An audio input descriptor must be a JSON object");
  return AudioInputDescriptor(readText(json, "name"), readText(json, "hostApi"),
                              input::readIntMember(json, "channels", "The audio input's"),
                              readFlag(json, "isDefaultHostApi"), std::move(api));
}

}  // namespace tavo::audio
