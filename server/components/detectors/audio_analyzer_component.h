#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/detectors/base_detector_component.h"
#include "components/device_core.h"
#include "core/sliding_frame.h"
#include "core/sliding_window.h"
#include "detection/audio/audio_classifier_result.h"
#include "devices/audio_analyzer_role.h"
#include "devices/component_factory.h"
#include "input/audio_frame.h"
#include "live/state_streaming_service.h"

namespace tavo::prediction {
class AudioClassificationService;
}

namespace tavo::components {

using devices::AudioAnalyzerResult;
using devices::AudioAnalyzerRole;
using devices::ComponentSettings;

class AudioInputComponent;

// The audio analyser has nothing to set: an empty JSON object.
class AudioAnalyzerSettings final : public ComponentSettings {
 public:
  static std::shared_ptr<const AudioAnalyzerSettings> defaults();
  // Any JSON object; std::invalid_argument for anything else.
  static std::shared_ptr<const AudioAnalyzerSettings> fromJson(const nlohmann::ordered_json& json);

  std::string_view typeName() const override { return "AudioAnalyzerSettings"; }
  std::string toString() const override { return "AudioAnalyzerSettings[]"; }
  nlohmann::ordered_json toJson() const override { return nlohmann::ordered_json::object(); }
  bool equals(const ComponentSettings& other) const override {
    return dynamic_cast<const AudioAnalyzerSettings*>(&other) != nullptr;
  }
  std::int32_t hashCode() const override { return 0; }
};

using SoundPredictions = DetectorPredictions<std::vector<float>, detection::audio::AudioClassifierResult>;

// The detector of a device whose input is a microphone: cuts the input's 2600-sample blocks into overlapping
// windows of six (one every three blocks), has each classified, condenses the last six verdicts into the current
// label and publishes it with every block's level. The audio automatic-cutting role follows its updates and
// reads currentLabel(); the browser gets each window's scored labels as a live message.
class AudioAnalyzerComponent final
    : public BaseDetectorComponent<AudioAnalyzerSettings, std::vector<float>, detection::audio::AudioClassifierResult,
                                   AudioAnalyzerResult>,
      public AudioAnalyzerRole {
 public:
  static constexpr std::int32_t kBlockSamples = 2600;
  static constexpr std::int32_t kBlocksPerWindow = 6;
  static constexpr std::int32_t kBlocksPerStep = 3;

  AudioAnalyzerComponent(std::shared_ptr<SoundPredictions> predictions, live::StateStreamingService& stateStreaming,
                         core::Stopwatch& stopwatch);

  // Any thread: the label from before or after a concurrent classification.
  detection::audio::AudioLabel currentLabel() const override { return currentLabel_.load(); }
  runtime::Stream<AudioAnalyzerResult> getUpdates() const override { return BaseDetectorComponent::getUpdates(); }
  // The current label for the verdicts held now.
  detection::audio::AudioLabel computeAudioLabel() const;

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return ComponentId::AUDIO_ANALYZER; }
  // BaseComponent
  SettingsPtr getDefaultSettings() const override { return AudioAnalyzerSettings::defaults(); }

  // BaseDetectorComponent. handlePredictionResult runs on a response thread of the classification service.
  void handlePredictionResult(const detection::audio::AudioClassifierResult& result, const FramePtr& frame) override;
  void reset(bool force) override;

 private:
  void subscribeToInput(const AudioInputComponent& input);
  // On the audio input's thread: the block's result, and the window it completes, if any.
  FramePtr acceptBlock(const input::AudioFrame& block);
  void clearAnalysis();

  live::StateStreamingService& stateStreaming_;
  // A result and a clearing of the analysis one after the other: a result that was on its way when the
  // analyser stopped must not show a label after the cleared one.
  std::mutex analysisMutex_;
  core::SlidingWindow<detection::audio::AudioLabel> labelWindow_{6};
  core::SlidingFrame audioWindow_{kBlockSamples, kBlocksPerWindow, kBlocksPerStep};
  std::atomic<detection::audio::AudioLabel> currentLabel_{detection::audio::AudioLabel::SILENCE};
};

// What the audio analyser kind needs of the application.
struct AudioAnalyzerServices {
  prediction::AudioClassificationService& audioClassification;
  live::StateStreamingService& stateStreamingService;
  core::Stopwatch& stopwatch;
};

// Registers the audio analyser kind and the reader of its (empty) settings.
void registerAudioAnalyzerComponent(ComponentFactory& factory, const AudioAnalyzerServices& services);

}  // namespace tavo::components
