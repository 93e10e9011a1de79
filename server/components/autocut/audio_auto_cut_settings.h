#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "components/autocut/simple_auto_cut_settings.h"

namespace tavo::components {

// A speaker microphone's settings: whether its applause and laughter count as audience sound, the cameras that
// show its speaker (fixed, or while they hold one of its presets) and the level below which speech does not
// count. Immutable.
class AudioAutoCutComponentSettings {
 public:
  static constexpr double kDefaultBaseDecibels = -60.0;

  AudioAutoCutComponentSettings() = default;
  // A level of 0 dB or above (also what a document without it reads) takes the default.
  AudioAutoCutComponentSettings(bool reactToAudienceSounds, std::optional<std::vector<std::int64_t>> speakerPresets,
                                double baseDecibels, std::optional<std::vector<std::int64_t>> staticSpeakerDeviceIds)
      : reactToAudienceSounds_(reactToAudienceSounds),
        speakerPresets_(speakerPresets.value_or(std::vector<std::int64_t>{})),
        baseDecibels_(baseDecibels >= 0.0 ? kDefaultBaseDecibels : baseDecibels),
        staticSpeakerDeviceIds_(staticSpeakerDeviceIds.value_or(std::vector<std::int64_t>{})) {}

  bool reactToAudienceSounds() const { return reactToAudienceSounds_; }
  const std::vector<std::int64_t>& speakerPresets() const { return speakerPresets_; }
  double baseDecibels() const { return baseDecibels_; }
  const std::vector<std::int64_t>& staticSpeakerDeviceIds() const { return staticSpeakerDeviceIds_; }

  AudioAutoCutComponentSettings withoutPreset(std::int64_t presetId) const {
    return {reactToAudienceSounds_, without(speakerPresets_, presetId), baseDecibels_, staticSpeakerDeviceIds_};
  }
  AudioAutoCutComponentSettings withoutStaticSpeakerDevice(std::int64_t deviceId) const {
    return {reactToAudienceSounds_, speakerPresets_, baseDecibels_, without(staticSpeakerDeviceIds_, deviceId)};
  }
  bool operator==(const AudioAutoCutComponentSettings&) const = default;

 private:
  static std::vector<std::int64_t> without(const std::vector<std::int64_t>& ids, std::int64_t id) {
    std::vector<std::int64_t> kept;
    for (auto each : ids) {
      if (each != id) kept.push_back(each);
    }
    return kept;
  }

  bool reactToAudienceSounds_ = true;
  std::vector<std::int64_t> speakerPresets_;
  double baseDecibels_ = kDefaultBaseDecibels;
  std::vector<std::int64_t> staticSpeakerDeviceIds_;
};

}  // namespace tavo::components

template <>
struct tavo::records::RecordShape<tavo::components::AudioAutoCutComponentSettings> {
  using T = tavo::components::AudioAutoCutComponentSettings;
  static constexpr std::string_view kName = "AudioAutoCutComponentSettings";
  static constexpr auto fields() {
    return std::make_tuple(component("reactToAudienceSounds", &T::reactToAudienceSounds),
                           component("speakerPresets", &T::speakerPresets), component("baseDecibels", &T::baseDecibels),
                           component("staticSpeakerDeviceIds", &T::staticSpeakerDeviceIds));
  }
};

namespace tavo::components {

using AudioAutoCutComponentSettingsRecord =
    devices::ShapedSettings<AudioAutoCutComponentSettings, devices::ComponentId::AUTO_CUT_AUDIO>;

}  // namespace tavo::components

// Compiled once, in audio_auto_cut_component.cpp: the record's JSON, text and hash code are not small.
extern template class tavo::devices::ShapedSettings<tavo::components::AudioAutoCutComponentSettings,
                                                    tavo::devices::ComponentId::AUTO_CUT_AUDIO>;
