#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace tavo::ptz {

// The nearest integer, halves up (2.5 gives 3, -2.5 gives -2), as cameras' raw positions and speed steps are
// rounded. NaN gives 0 and values beyond 32 bits saturate, where a plain cast would be undefined.
inline std::int32_t roundHalfUp(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::floor(value + 0.5);
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(rounded);
}

}  // namespace tavo::ptz
