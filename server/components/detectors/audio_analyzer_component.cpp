/*
 * Turns a device's microphone blocks into label-and-level results and into live label messages for
 * the browser. The reset method decides whether the component listens to its input. While it does,
 * acceptBlock publishes every block and hands on completed windows, and handlePredictionResult
 * folds each verdict into the label that later blocks carry. The two sides run on different
 * threads and meet in the atomic currentLabel_, while analysisMutex_ orders verdicts against
 * clearAnalysis.
 */
#include "components/detectors/audio_analyzer_component.h"

#include <cmath>

#include "components/device_core.h"
#include "components/inputs/audio/audio_input_component.h"
#include "core/java_text.h"
#include "prediction/audio_classification_service.h"

namespace tavo::components {

using detection::audio::AudioClassifierResult;
using detection::audio::AudioLabel;

}  // namespace tavo::components

namespace tavo::devices {

std::string AudioAnalyzerResult::toString() const {
  return "AudioAnalyzerResult[label=" + std::string(detection::audio::toString(label)) +
         ", level=" + core::formatDouble(level) + "]";
}

bool operator==(const AudioAnalyzerResult& a, const AudioAnalyzerResult& b) {
  return a.label == b.label && (a.level == b.level || (std::isnan(a.level) && std::isnan(b.level)));
}

}  // namespace tavo::devices

namespace tavo::components {

using devices::BaseComponent;

std::shared_ptr<const AudioAnalyzerSettings> AudioAnalyzerSettings::defaults() {
  static const auto instance = std::make_shared<const AudioAnalyzerSettings>();
  return instance;
}

std::shared_ptr<const AudioAnalyzerSettings> AudioAnalyzerSettings::fromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw std::invalid_argument("The audio analyzer settings must be a JSON object");
  return defaults();
}

AudioAnalyzerComponent::AudioAnalyzerComponent(std::shared_ptr<SoundPredictions> predictions,
                                               live::StateStreamingService& stateStreaming, core::Stopwatch& stopwatch)
    : BaseDetectorComponent(std::move(predictions), stopwatch, "AudioAnalyzerComponent"),
      stateStreaming_(stateStreaming) {}

// The first failing check is reported, so a missing input hides a missing model. The closing ERROR
// without text means that every prerequisite is met but no subscription exists.
ComponentFeedback AudioAnalyzerComponent::getFeedback() const {
  if (!isEnabled()) return {ComponentState::OFF, ""};
  auto input = inputComponent();
  if (!input) return {ComponentState::ERROR, "Missing input component"};
  auto* audioInput = dynamic_cast<const AudioInputComponent*>(input.get());
  if (audioInput == nullptr) return {ComponentState::ERROR, "Input does not produce audio"};
  if (!audioInput->isEnabled()) return {ComponentState::WARN, "Audio input disabled"};
  if (auto message = predictions().getAssetLoadErrorMessage()) return {ComponentState::ERROR, *message};
  if (isSubscribed()) return {ComponentState::RUNNING, ""};
  return {ComponentState::ERROR, ""};
}

// Rank decides, not majority: one APPLAUSE among six verdicts wins over five SPEECH. MUSIC needs
// two, so a single MUSIC verdict falls through and, held alone, gives NOISE. It takes no lock
// itself; handlePredictionResult calls it with analysisMutex_ held.
AudioLabel AudioAnalyzerComponent::computeAudioLabel() const {
  auto count = [this](AudioLabel label) {
    return labelWindow_.count([label](AudioLabel held) { return held == label; });
  };
  if (count(AudioLabel::APPLAUSE) > 0) return AudioLabel::APPLAUSE;
  if (count(AudioLabel::LAUGHTER) > 0) return AudioLabel::LAUGHTER;
  if (count(AudioLabel::MUSIC) >= 2) return AudioLabel::MUSIC;
  if (count(AudioLabel::SPEECH) > 0) return AudioLabel::SPEECH;
  if (count(AudioLabel::SILENCE) > 0) return AudioLabel::SILENCE;
  return AudioLabel::NOISE;
}

void AudioAnalyzerComponent::handlePredictionResult(const AudioClassifierResult& result, const FramePtr&) {
  std::lock_guard lock(analysisMutex_);
  if (!isEnabled()) return;  // disabled while the window was classified
  labelWindow_.push(result.getSubjectivePrediction());
  currentLabel_.store(computeAudioLabel());

  const bool silence = result.predictsLabel(AudioLabel::SILENCE);
  std::vector<live::AudioLabelScore> scores;
  for (const auto& prediction : result.getPredictions()) {
    // Once silence is predicted the other scores are dropped, however high: SILENCE 0.4 with
    // SPEECH 0.8 sends only SILENCE.
    if (silence && prediction.label != AudioLabel::SILENCE) continue;
    scores.push_back({std::string(detection::audio::toString(prediction.label)), prediction.score});
  }
  stateStreaming_.sendState(live::AudioLabelEventDto::fromPredictions(requireDevice()->getId(), scores));
}

AudioAnalyzerComponent::FramePtr AudioAnalyzerComponent::acceptBlock(const input::AudioFrame& block) {
  // Published before the window is handed on for classification, so the sixth block still carries
  // the label from before its own window.
  publish({currentLabel_.load(), block.level()});
  auto window = audioWindow_.putAtom(block.frame());
  if (!window) return nullptr;
  return std::make_shared<input::AudioFrame>(std::move(*window), block.timestamp(), block.level());
}

void AudioAnalyzerComponent::subscribeToInput(const AudioInputComponent& input) {
  std::weak_ptr<BaseComponent> weakSelf = weak_from_this();
  subscribe(input.getAudioStream()
                .map([this, weakSelf](const input::AudioFrame& block) -> FramePtr {
                  // The weak reference keeps the subscription from owning the component, and the
                  // lock holds the component alive while one block is handled. Once it is gone the
                  // result is null, which the filter drops just like a block that completes no
                  // window.
                  auto self = weakSelf.lock();
                  return self ? acceptBlock(block) : nullptr;
                })
                .filter([](const FramePtr& window) { return window != nullptr; }));
}

void AudioAnalyzerComponent::clearAnalysis() {
  {
    std::lock_guard lock(analysisMutex_);
    labelWindow_.clear();
    currentLabel_.store(AudioLabel::SILENCE);
    if (auto device = getDevice()) stateStreaming_.sendState(live::AudioLabelEventDto{device->getId(), {}});
  }
  audioWindow_.reset();
  publish({AudioLabel::SILENCE, 0.0});
}

void AudioAnalyzerComponent::reset(bool force) {
  auto input = inputComponent();
  const bool inputRunning = input && input->getFeedback().state == ComponentState::RUNNING;
  // Skipped only for an unforced reset while analyser and input both run, so that the label
  // history survives it.
  if (!(isEnabled() && inputRunning && !force)) clearAnalysis();

  auto* audioInput = dynamic_cast<const AudioInputComponent*>(input.get());
  // An input that is enabled but not RUNNING is still subscribed to, although its state caused a
  // clearing above. A missing input ends here too, since casting null yields null.
  if (!isEnabled() || audioInput == nullptr || !audioInput->isEnabled()) {
    subscribe(std::nullopt);
  } else if (!isSubscribed() || force) {
    subscribeToInput(*audioInput);
  }
}

void registerAudioAnalyzerComponent(ComponentFactory& factory, const AudioAnalyzerServices& services) {
  // One adapter serves all analysers the factory builds. The lambda copies a struct of references,
  // so the services must outlive the factory's use of them.
  auto predictions = std::make_shared<
      ServicePredictions<prediction::AudioClassificationService, std::vector<float>, AudioClassifierResult>>(
      services.audioClassification);
  factory.registerComponent(ComponentId::AUDIO_ANALYZER, [predictions, services]() -> std::shared_ptr<Component> {
    return std::make_shared<AudioAnalyzerComponent>(predictions, services.stateStreamingService, services.stopwatch);
  });
  factory.registerSettingsReader(ComponentId::AUDIO_ANALYZER, [](const nlohmann::ordered_json& json) -> SettingsPtr {
    return AudioAnalyzerSettings::fromJson(json);
  });
}

}  // namespace tavo::components
