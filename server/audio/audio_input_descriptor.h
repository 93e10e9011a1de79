#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "audio/port_audio_api.h"
#include "input/input_descriptor.h"

namespace tavo::audio {

// Names one audio capture device as PortAudio lists it. Discovery builds them, the audio input component keeps
// one in its settings and the audio WebSocket compares them by value. JSON: {"name", "hostApi", "channels",
// "isDefaultHostApi"}. The library it connects through is not part of the value.
class AudioInputDescriptor final : public input::InputDescriptor {
 public:
  AudioInputDescriptor(std::optional<std::string> name, std::optional<std::string> hostApi, std::int32_t channels,
                       bool isDefaultHostApi, std::shared_ptr<PortAudioApi> api = nullptr);

  const std::optional<std::string>& getName() const { return name_; }
  const std::optional<std::string>& hostApi() const { return hostApi_; }
  std::int32_t channels() const { return channels_; }
  bool isDefaultHostApi() const { return isDefaultHostApi_; }

  // The index of the host API whose name is exactly hostApi(), or -1.
  int getHostApiIndex() const;

  // InputDescriptor
  // A new AudioInput on the first device of the host API with exactly this name and an input channel; none
  // (after a warning) when the host API is missing, none when no such device is there. Opens nothing.
  std::shared_ptr<input::Input> connect() const override;
  // An AudioInput whose device name, host API and channel count are this descriptor's.
  bool matches(const input::Input& input) const override;
  std::string name() const override { return name_.value_or(""); }
  // "AudioInputDescriptor{name='Mic', hostApi='ALSA', channels=2, isDefaultHostApi=true}".
  std::string toString() const override;
  // "The audio device "Mic" (ALSA) was not found".
  std::string notConnectedReason() const override;

  std::int32_t hashCode() const;
  friend bool operator==(const AudioInputDescriptor& a, const AudioInputDescriptor& b) {
    return a.name_ == b.name_ && a.hostApi_ == b.hostApi_ && a.channels_ == b.channels_ &&
           a.isDefaultHostApi_ == b.isDefaultHostApi_;
  }

 private:
  PortAudioApi& requireApi() const;
  const std::string& requireText(const std::optional<std::string>& text, const char* what) const;

  std::optional<std::string> name_;
  std::optional<std::string> hostApi_;
  std::int32_t channels_;
  bool isDefaultHostApi_;
  std::shared_ptr<PortAudioApi> api_;
};

void to_json(nlohmann::ordered_json& json, const AudioInputDescriptor& descriptor);
// Takes the four stored values as they are (a missing text reads as none, a missing number as 0, a missing
// flag as false); throws std::invalid_argument for members of another type.
AudioInputDescriptor audioInputDescriptorFromJson(const nlohmann::ordered_json& json,
                                                  std::shared_ptr<PortAudioApi> api = nullptr);

}  // namespace tavo::audio
