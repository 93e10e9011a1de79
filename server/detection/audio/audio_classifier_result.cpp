/*
 * Turns the raw scores of one audio window into a sorted list of likely classes, and that list
 * into one coarse verdict. The verdict, the label query and the text all read the list through
 * getPredictions, which fills it on first use in the state that copies share. Equality and
 * hashCode of a result use the raw scores instead and never trigger that work. canonicalBits lies
 * under both comparison and hashing, so values that compare equal also hash equal.
 */
#include "detection/audio/audio_classifier_result.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include "core/java_text.h"
#include "core/logging.h"

namespace tavo::detection::audio {
namespace {

constexpr float kPredictionThreshold = 0.1f;

// The bit pattern with every NaN folded into one, so NaNs compare and hash alike.
std::int32_t canonicalBits(float value) {
  // As a signed integer this lies above the bits of +Infinity, 0x7f800000, which is what puts NaN
  // on top in compareFloats.
  if (std::isnan(value)) return 0x7fc00000;
  return std::bit_cast<std::int32_t>(value);
}

}  // namespace

int compareFloats(float a, float b) {
  if (a < b) return -1;
  if (a > b) return 1;
  // Reached when the values are equal or at least one is NaN. -0.0 has only the sign bit set, a
  // negative integer, so it sorts below +0.0, whose bits are 0.
  const auto aBits = canonicalBits(a);
  const auto bBits = canonicalBits(b);
  return aBits == bBits ? 0 : (aBits < bBits ? -1 : 1);
}

int ScoredAudioLabel::compareTo(const ScoredAudioLabel& other) const { return compareFloats(score, other.score); }

std::size_t ScoredAudioLabel::hash() const {
  return std::hash<std::int32_t>{}(canonicalBits(score)) * 31 + ordinal(label);
}

std::string ScoredAudioLabel::toString() const {
  return "ScoredAudioLabel[label=" + std::string(audio::toString(label)) + ", score=" + core::formatFloat(score) + "]";
}

bool operator==(const ScoredAudioLabel& a, const ScoredAudioLabel& b) {
  return a.label == b.label && compareFloats(a.score, b.score) == 0;
}

AudioClassifierResult::AudioClassifierResult(std::vector<float> rawOutput) : state_(std::make_shared<State>()) {
  state_->rawOutput = std::move(rawOutput);
}

const std::vector<ScoredAudioLabel>& AudioClassifierResult::getPredictions() const {
  // Threads that arrive during the first computation wait for it. If it throws, the flag stays
  // unset and the next call tries again. The returned reference is valid while some copy of this
  // result holds the state.
  std::call_once(state_->predictionsOnce, [this] { state_->predictions = computePredictions(); });
  return state_->predictions;
}

std::vector<ScoredAudioLabel> AudioClassifierResult::computePredictions() const {
  const auto& scores = state_->rawOutput;
  if (scores.size() != kAudioLabelCount) {
    static const core::Logger logger("tavo.detection");
    logger.warn("Output length mismatch (%d output values != %d labels)", static_cast<int>(scores.size()),
                static_cast<int>(kAudioLabelCount));
  }
  std::vector<ScoredAudioLabel> predictions;
  // A wrong length is only warned about: of 1042 scores the first 521 are used, and with 300 the
  // labels from ordinal 300 on are never predicted.
  const std::size_t count = std::min(scores.size(), kAudioLabelCount);
  for (std::size_t i = 0; i < count; ++i) {
    // The comparison is strict, so 0.1f itself is dropped, and so is NaN, which compares false
    // with everything. The index doubles as the label's ordinal.
    if (scores[i] > kPredictionThreshold) predictions.push_back({static_cast<AudioLabel>(i), scores[i]});
  }
  // Predictions were added in ordinal order, so a stable sort is what keeps ties in that order.
  std::stable_sort(predictions.begin(), predictions.end(),
                   [](const ScoredAudioLabel& a, const ScoredAudioLabel& b) { return a.compareTo(b) > 0; });
  return predictions;
}

double AudioClassifierResult::relevantMinimum(AudioLabel label) {
  switch (label) {
    case AudioLabel::SILENCE:
    case AudioLabel::LAUGHTER:
    case AudioLabel::CHUCKLE_CHORTLE:
    case AudioLabel::APPLAUSE:
    case AudioLabel::CLAPPING:
    case AudioLabel::SPEECH:
      return 0.1;
    case AudioLabel::MUSIC:
      return 0.15;
    default:
      // A score of 1.0 or more would pass this limit, but the switch in getSubjectivePrediction
      // ignores these labels anyway.
      return 1.0;
  }
}

AudioLabel AudioClassifierResult::getSubjectivePrediction() const {
  bool silence = false, laughter = false, applause = false, speech = false, music = false;
  for (const auto& prediction : getPredictions()) {
    // Only MUSIC can fail here, as the list already holds nothing at or below 0.1f: 0.12 is
    // skipped, while 0.15f widens to slightly more than 0.15 and counts.
    if (static_cast<double>(prediction.score) < relevantMinimum(prediction.label)) continue;
    switch (prediction.label) {
      case AudioLabel::SILENCE: silence = true; break;
      case AudioLabel::LAUGHTER:
      case AudioLabel::CHUCKLE_CHORTLE: laughter = true; break;
      case AudioLabel::APPLAUSE:
      case AudioLabel::CLAPPING: applause = true; break;
      case AudioLabel::SPEECH: speech = true; break;
      case AudioLabel::MUSIC: music = true; break;
      default: break;
    }
  }
  // The order of these tests decides, not the scores: SILENCE at 0.11 wins over SPEECH at 0.95.
  if (silence) return AudioLabel::SILENCE;
  if (laughter) return AudioLabel::LAUGHTER;
  if (applause) return AudioLabel::APPLAUSE;
  if (speech) return AudioLabel::SPEECH;
  if (music) return AudioLabel::MUSIC;
  return AudioLabel::NOISE;
}

bool AudioClassifierResult::predictsLabel(AudioLabel label) const {
  const auto& predictions = getPredictions();
  return std::any_of(predictions.begin(), predictions.end(),
                     [label](const ScoredAudioLabel& prediction) { return prediction.label == label; });
}

std::string AudioClassifierResult::toString() const {
  std::string text = "AudioClassifierResult[\n\t";
  const auto& predictions = getPredictions();
  for (std::size_t i = 0; i < predictions.size(); ++i) {
    if (i > 0) text += "\n\t";
    text += predictions[i].toString();
  }
  return text + "\n]";
}

std::int32_t AudioClassifierResult::hashCode() const {
  // Unsigned, because the multiplication is meant to wrap and signed overflow would be undefined.
  // No scores give 1.
  std::uint32_t hash = 1;
  for (float value : state_->rawOutput) hash = 31 * hash + static_cast<std::uint32_t>(canonicalBits(value));
  return static_cast<std::int32_t>(hash);
}

bool operator==(const AudioClassifierResult& a, const AudioClassifierResult& b) {
  const auto& left = a.rawOutput();
  const auto& right = b.rawOutput();
  // Passing both ends makes lists of different length unequal without reading past the shorter
  // one.
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](float x, float y) {
    return canonicalBits(x) == canonicalBits(y);
  });
}

}  // namespace tavo::detection::audio
