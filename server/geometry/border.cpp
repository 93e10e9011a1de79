#include "geometry/border.h"

namespace tavo::geometry {

std::string toString(Border border) {
  switch (border) {
    case Border::LEFT:
      return "LEFT";
    case Border::RIGHT:
      return "RIGHT";
    case Border::TOP:
      return "TOP";
    case Border::BOTTOM:
      return "BOTTOM";
  }
  return "UNKNOWN";
}

std::optional<Border> borderFromName(std::string_view name) {
  for (Border border : kBorders) {
    if (toString(border) == name) return border;
  }
  return std::nullopt;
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
  return BorderLimits(right, left, top, bottom);
}

}  // namespace tavo::geometry
