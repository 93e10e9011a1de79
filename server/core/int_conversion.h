#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavo::core {

// Floating-point to integer conversions with defined results everywhere: NaN gives 0 and values beyond the
// integer's range saturate at its limits. Pixel positions, sizes and labels are computed this way so that an
// odd box or a NaN score draws somewhere harmless; a plain static_cast is undefined behaviour there.

template <typename Integer>
Integer saturatingTruncate(double value) {
  if (std::isnan(value)) return 0;
  // Both limits as doubles: the upper one of a 64-bit type rounds up to 2^63 (2^31 is exact), so >= catches
  // every overflow.
  if (value >= static_cast<double>(std::numeric_limits<Integer>::max())) return std::numeric_limits<Integer>::max();
  if (value <= static_cast<double>(std::numeric_limits<Integer>::min())) return std::numeric_limits<Integer>::min();
  return static_cast<Integer>(value);
}

// Toward zero: 2.9 gives 2, -2.9 gives -2.
inline std::int32_t truncateToInt(double value) {
  return saturatingTruncate<std::int32_t>(value);
}
inline std::int64_t truncateToLong(double value) {
  return saturatingTruncate<std::int64_t>(value);
}

// The nearest whole number, ties toward positive infinity, still as a double (NaN stays NaN). Exact also where
// adding 0.5 would round: 0.49999999999999994 gives 0.
inline double roundHalfUp(double value) {
  double lower = std::floor(value);
  return value - lower >= 0.5 ? lower + 1.0 : lower;
}

// To the nearest integer, ties toward positive infinity: 2.5 gives 3, -2.5 gives -2.
inline std::int32_t roundToInt(double value) {
  return saturatingTruncate<std::int32_t>(roundHalfUp(value));
}
inline std::int64_t roundToLong(double value) {
  return saturatingTruncate<std::int64_t>(roundHalfUp(value));
}

}  // namespace tavo::core
