#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "core/range.h"

namespace tavo::core {

// A linear Range between `min` and `max`, optionally inverted (0 maps to max). Immutable; nothing checks that
// min < max.
class LinearRange : public Range {
 public:
  LinearRange(float min, float max, bool inverted) : min_(min), max_(max), inverted_(inverted) {}

  float min() const { return min_; }
  float max() const { return max_; }
  bool inverted() const { return inverted_; }

  // Range. Throws std::invalid_argument outside [0, 1]; NaN passes and gives NaN.
  float scaleToRange(float normalized) const override;

  // The inverse: [min, max] to [0, 1]. Throws std::invalid_argument outside [min, max]; NaN gives NaN.
  float scaleToNormalized(float value) const;

  bool operator==(const LinearRange& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  float min_;
  float max_;
  bool inverted_;
};

inline std::ostream& operator<<(std::ostream& out, const LinearRange& range) {
  return out << range.toString();
}

}  // namespace tavo::core
