#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "detection/audio/audio_label.h"

namespace tavo::detection::audio {

// One sound class with the model's score for it. Ordered by score with the total order of floats (-0.0 below
// +0.0, NaN above every number and equal to itself), which equality and hash follow too.
struct ScoredAudioLabel {
  AudioLabel label;
  float score;

  // Negative, zero or positive as this score sorts before, with or after the other's.
  int compareTo(const ScoredAudioLabel& other) const;
  std::size_t hash() const;
  // "ScoredAudioLabel[label=SPEECH, score=0.95]".
  std::string toString() const;

  friend bool operator==(const ScoredAudioLabel& a, const ScoredAudioLabel& b);
};

// Total order of floats: -0.0 < +0.0, every NaN equal and above +Infinity.
int compareFloats(float a, float b);

// The 521 class scores of one audio window with what the analyser reads from them: the likely classes
// (predictions, worked out once on first demand, safe from any thread) and the coarse verdict. Made by the
// classifier on the prediction worker, read on the analyser's threads; cheap to copy, copies share the scores.
class AudioClassifierResult {
 public:
  explicit AudioClassifierResult(std::vector<float> rawOutput);

  const std::vector<float>& rawOutput() const { return state_->rawOutput; }

  // The kept predictions: every score above 0.1, highest first, equal scores in ordinal order.
  const std::vector<ScoredAudioLabel>& getPredictions() const;
  // A new list on every call; logs a warning when the model gave other than 521 scores.
  std::vector<ScoredAudioLabel> computePredictions() const;
  // One of SILENCE, LAUGHTER, APPLAUSE, SPEECH, MUSIC, NOISE, by presence of a relevant prediction.
  AudioLabel getSubjectivePrediction() const;
  // Whether any prediction names `label`, whatever its score.
  bool predictsLabel(AudioLabel label) const;

  // The least score a prediction needs to count for the verdict; 1.0 for labels that never do.
  static double relevantMinimum(AudioLabel label);

  std::string toString() const;
  // Over the raw scores bit for bit, every NaN one pattern; the predictions take no part.
  std::int32_t hashCode() const;
  friend bool operator==(const AudioClassifierResult& a, const AudioClassifierResult& b);

 private:
  struct State {
    std::vector<float> rawOutput;
    std::once_flag predictionsOnce;
    std::vector<ScoredAudioLabel> predictions;
  };
  std::shared_ptr<State> state_;
};

}  // namespace tavo::detection::audio
