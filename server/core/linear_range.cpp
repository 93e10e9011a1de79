/*
 * Maps [0, 1] linearly onto the range and back, with both directions checking their input before
 * calculating.
 */
#include "core/linear_range.h"

#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::core {

float LinearRange::scaleToRange(float normalized) const {
  // NaN fails both comparisons, so it gets past this check and carries through the arithmetic.
  if (normalized < 0 || normalized > 1) throw std::invalid_argument("Value must be in range [0,1]");
  // For 2 to 10, 0.25 gives d = 2, hence 4, or 8 when inverted.
  const float d = normalized * (max_ - min_);
  return inverted_ ? max_ - d : d + min_;
}

float LinearRange::scaleToNormalized(float value) const {
  if (value < min_ || value > max_) {
    throw std::invalid_argument("Value must be in range [" + formatFloat(min_) + "," + formatFloat(max_) + "]");
  }
  const float width = max_ - min_;
  return inverted_ ? (max_ - value) / width : (value - min_) / width;
}

bool LinearRange::operator==(const LinearRange& other) const {
  return sameValue(min_, other.min_) && sameValue(max_, other.max_) && inverted_ == other.inverted_;
}

std::int32_t LinearRange::hashCode() const {
  // Covers the fields operator== compares, since equal ranges need equal hashes.
  return hashCombine(hashCombine(hashFloat(min_), hashFloat(max_)), hashBool(inverted_));
}

std::string LinearRange::toString() const {
  return RecordText("LinearRange").add("min", min_).add("max", max_).add("inverted", inverted_).str();
}

}  // namespace tavo::core
