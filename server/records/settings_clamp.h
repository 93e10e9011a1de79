#pragma once

#include <cmath>

namespace tavo::records {

// Limits a setting to [min, max]. NaN stays NaN and -0.0 against a bound of 0 becomes 0.0, so that clamped
// settings compare by bit pattern the same way wherever they were made.
template <class F>
F clampSetting(F value, F min, F max) {
  if (std::isnan(value)) return value;
  if (value < min || (value == min && std::signbit(value) && !std::signbit(min))) return min;
  if (value > max || (value == max && !std::signbit(value) && std::signbit(max))) return max;
  return value;
}

}  // namespace tavo::records
