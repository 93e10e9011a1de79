#pragma once

#include <stdexcept>
#include <string>

#include "core/java_text.h"

namespace tavo::ptz {

// The speed of an absolute move: -1 for the camera's default, else above 0 and at most 1. At 0 the camera would
// never arrive; NaN fails too.
inline bool isMoveSpeed(double speed) {
  return speed == -1.0 || (speed > 0.0 && speed <= 1.0);
}

// Throws std::invalid_argument "Invalid speed value: 5.0" for a speed that is not a move speed.
inline void requireMoveSpeed(double speed) {
  if (!isMoveSpeed(speed)) throw std::invalid_argument("Invalid speed value: " + core::formatDouble(speed));
}

}  // namespace tavo::ptz
