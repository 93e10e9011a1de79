#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_input_descriptor.h"
#include "devices/component_settings.h"
#include "devices/input_component_settings.h"

namespace tavo::components {

// The settings of a device's audio input: the capture device and the zero-based channel taken from it. Stored
// under "audioInput": {"descriptor": {...} or null, "channel": 0}.
class AudioInputComponentSettings final : public devices::ComponentSettings, public devices::InputComponentSettings {
 public:
  AudioInputComponentSettings(std::optional<audio::AudioInputDescriptor> descriptor, std::int32_t channel)
      : descriptor_(std::move(descriptor)), channel_(channel) {}

  // A missing or null descriptor is none, a missing channel 0. `api` is handed to the descriptor.
  static std::shared_ptr<const AudioInputComponentSettings> fromJson(const nlohmann::ordered_json& json,
                                                                     std::shared_ptr<audio::PortAudioApi> api);
  // No descriptor, channel 0.
  static std::shared_ptr<const AudioInputComponentSettings> defaults();

  const std::optional<audio::AudioInputDescriptor>& getDescriptor() const { return descriptor_; }
  std::int32_t channel() const { return channel_; }

  // InputComponentSettings
  const input::InputDescriptor* descriptor() const override { return descriptor_ ? &*descriptor_ : nullptr; }
  std::optional<input::CropRect> crop() const override { return std::nullopt; }

  // ComponentSettings
  std::string_view typeName() const override { return "AudioInputComponentSettings"; }
  // "AudioInputComponentSettings[descriptor=AudioInputDescriptor{...}, channel=0]".
  std::string toString() const override;
  nlohmann::ordered_json toJson() const override;
  bool equals(const devices::ComponentSettings& other) const override;
  // 31 * descriptor hash (0 without one) + channel.
  std::int32_t hashCode() const override;

 private:
  std::optional<audio::AudioInputDescriptor> descriptor_;
  std::int32_t channel_;
};

}  // namespace tavo::components
