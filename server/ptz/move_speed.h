#pragma once

#include <stdexcept>
#include <string>

#include "core/java_text.h"

namespace tavo::ptz {

// A speed a user may ask a preset to be played at: -1 for the camera's default, else above 0 and at most 1. At 0
// the camera would never arrive; NaN fails too.
inline bool isMoveSpeed(double speed) {
  return speed == -1.0 || (speed > 0.0 && speed <= 1.0);
}

// What a camera takes from any caller: -1, or 0 to 1. A director's speed setting may be clamped to 0, which leaves
// the camera where it is; anything else would go out as the fastest speed or make a window jump.
inline void requireSpeedValue(double speed) {
  if (!(speed == -1.0 || (speed >= 0.0 && speed <= 1.0))) {
    throw std::invalid_argument("Invalid speed value: " + core::formatDouble(speed));
  }
}

}  // namespace tavo::ptz
