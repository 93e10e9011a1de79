#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/frame.h"

namespace tavo::input {

// One captured block of one audio channel with its capture time and root-mean-square level. The audio input
// component builds one per block; the audio analyser derives windows from them. Its samples are immutable and
// may be shared with the capture block they came from.
class AudioFrame final : public Frame<std::vector<float>> {
 public:
  AudioFrame(std::shared_ptr<const std::vector<float>> samples, std::int64_t timestamp, double level)
      : samples_(samples ? std::move(samples) : std::make_shared<const std::vector<float>>()),
        timestamp_(timestamp),
        level_(level) {}
  AudioFrame(std::vector<float> samples, std::int64_t timestamp, double level)
      : AudioFrame(std::make_shared<const std::vector<float>>(std::move(samples)), timestamp, level) {}
  // A frame whose level is computed from the samples.
  static AudioFrame of(std::vector<float> samples, std::int64_t timestamp);

  // Frame
  const std::vector<float>& frame() const override { return *samples_; }
  const std::shared_ptr<const std::vector<float>>& samples() const { return samples_; }
  std::int64_t timestamp() const override { return timestamp_; }
  // sqrt(sum of squares / count) on the linear sample scale; 0 for no samples.
  double level() const { return level_; }

  // "AudioFrame{frame=[0.5, -0.25], timestamp=7, level=0.3952847075210474}".
  std::string toString() const;

  // Samples element by element, timestamps, and levels bit for bit (NaN equals NaN).
  friend bool operator==(const AudioFrame& a, const AudioFrame& b);

 private:
  std::shared_ptr<const std::vector<float>> samples_;
  std::int64_t timestamp_;
  double level_;
};

// Root-mean-square of the samples.
double rootMeanSquare(const std::vector<float>& samples);

}  // namespace tavo::input
