#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "components/autocut/audio_auto_cut_settings.h"
#include "components/autocut/base_auto_cut_component.h"
#include "components/device_core.h"
#include "core/shared_slot.h"
#include "detection/audio/multispeaker/audio_level_filter.h"
#include "devices/audio_analyzer_role.h"
#include "devices/component_factory.h"
#include "devices/component_listeners.h"
#include "presets/preset_service.h"
#include "runtime/subscription.h"

namespace tavo::components {

using devices::AudioAnalyzerResult;
using devices::AudioAnalyzerRole;
using devices::DeviceDeleteListener;
using devices::PresetDeleteListener;

struct AudioRoleServices {
  presets::PresetService& presets;
  detection::audio::multispeaker::AudioLevelFilter& levels;
};

// A speaker microphone. While enabled with an audio analyser it keeps one line in the shared level filter, fed
// with the analyser's speech levels, and reports each change of label or dominance. The line and the analyser
// swap as whole shared pointers, so a result racing a disable updates a line the filter has already forgotten,
// never a freed one, and a removed line never becomes dominant again.
class AudioAutoCutComponent final
    : public BaseAutoCutComponent<AudioAutoCutComponentSettingsRecord, autocut::AudioAutoCutRole>,
      public PresetDeleteListener,
      public DeviceDeleteListener {
 public:
  AudioAutoCutComponent(AutoCutRoleServices services, AudioRoleServices audio)
      : BaseAutoCutComponent(services), audio_(audio) {}
  ~AudioAutoCutComponent() override;

  ComponentId getId() const override { return ComponentId::AUTO_CUT_AUDIO; }
  SettingsPtr getDefaultSettings() const override;
  void setEnabled(bool enabled) override;
  void onSettingsChanged() override;
  void onComponentRemoved(Component& component) override;
  void onComponentUpdated(Component& component) override;
  void onUninstall() override;
  void onPresetDeleted(std::int64_t presetId) override;
  void onDeviceDeleted(std::int64_t deviceId) override;

  // AudioAutoCutRole
  std::vector<std::int64_t> speakerPresets() const override { return settings()->record().speakerPresets(); }
  std::vector<std::int64_t> staticSpeakerDeviceIds() const override {
    return settings()->record().staticSpeakerDeviceIds();
  }
  std::vector<std::shared_ptr<autocut::SpeakerAutoCutRole>> getAvailableSpeakerDevices() const override;
  bool isDominantSpeaker() const override;
  bool isOverriddenAsDominantSpeaker() const override;
  bool isDetectingAudienceSound() const override;
  std::optional<std::string> analyzerLabel() const override;

  // The line this role feeds; none while disabled or without an analyser.
  detection::audio::multispeaker::AudioLinePtr audioLine() const { return audioLine_.load(); }
  // One result of the analyser, on its thread.
  void onAudioAnalyzerChanged(const AudioAnalyzerResult& result);

 protected:
  std::optional<ComponentFeedback> roleCheck() const override;

 private:
  void updateAudioAnalyzerAndAudioLine(std::shared_ptr<AudioAnalyzerRole> analyzer);
  std::shared_ptr<autocut::SpeakerAutoCutRole> enabledSpeakerRole(std::int64_t deviceId) const;
  std::shared_ptr<autocut::SpeakerAutoCutRole> speakerRoleHoldingPreset(std::int64_t presetId) const;

  AudioRoleServices audio_;
  core::SharedSlot<detection::audio::multispeaker::AudioLinePtr> audioLine_;
  core::SharedSlot<std::shared_ptr<AudioAnalyzerRole>> analyzer_;
  std::atomic<double> baseAmplitude_{0.001};
  std::mutex mutex_;
  runtime::Subscription subscription_;  // under mutex_
  struct SentEvent {
    detection::audio::AudioLabel label;
    std::int64_t deviceId;
    bool dominant;
    bool operator==(const SentEvent&) const = default;
  };
  std::optional<SentEvent> lastEvent_;  // under mutex_
};

void registerAudioAutoCutComponent(ComponentFactory& factory, const AutoCutRoleServices& services,
                                   const AudioRoleServices& audio);

}  // namespace tavo::components
