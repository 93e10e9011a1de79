/*
 * Computes a block's root-mean-square level when a frame is built from bare samples, and gives
 * frames their text form and an equality that compares the two scalar fields before it walks the
 * samples.
 */
#include "input/audio_frame.h"

#include <cmath>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::input {

double rootMeanSquare(const std::vector<float>& samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  // Squared in double, so nothing is rounded to float: {0.5, -0.25} sums to 0.3125, and
  // sqrt(0.3125 / 2) is about 0.3953.
  for (float sample : samples) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

AudioFrame AudioFrame::of(std::vector<float> samples, std::int64_t timestamp) {
  // Measured before the next line moves the samples away.
  double level = rootMeanSquare(samples);
  return AudioFrame(std::move(samples), timestamp, level);
}

std::string AudioFrame::toString() const {
  return "AudioFrame{frame=" + core::textOf(*samples_) + ", timestamp=" + std::to_string(timestamp_) +
         ", level=" + core::formatDouble(level_) + "}";
}

bool operator==(const AudioFrame& a, const AudioFrame& b) {
  if (a.timestamp_ != b.timestamp_ || !core::sameValue(a.level_, b.level_)) return false;
  const auto& x = *a.samples_;
  const auto& y = *b.samples_;
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!core::sameValue(x[i], y[i])) return false;
  }
  return true;
}

}  // namespace tavo::input
