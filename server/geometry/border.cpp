/*
 * Converts a border to and from its name through core's enum name helpers, and rebuilds a window
 * with one side exchanged.
 */
#include "geometry/border.h"

namespace tavo::geometry {

std::string toString(Border border) {
  return std::string(core::enumName(border, "UNKNOWN"));
}

std::optional<Border> borderFromName(std::string_view name) {
  return core::enumFromName<Border>(name);
}

BorderLimits withBorder(const BorderLimits& limits, Border border, double value) {
  double right = limits.rightBorder();
  double left = limits.leftBorder();
  double top = limits.topBorder();
  double bottom = limits.bottomBorder();
  switch (border) {
    case Border::LEFT:
      left = value;
      break;
    case Border::RIGHT:
      right = value;
      break;
    case Border::TOP:
      top = value;
      break;
    case Border::BOTTOM:
      bottom = value;
      break;
  }
  // Each call checks the sides, so shifting left and right from 0 and 1 to 2 and 3 means setting
  // RIGHT first.
  return BorderLimits(right, left, top, bottom);
}

}  // namespace tavo::geometry
