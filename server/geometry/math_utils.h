#pragma once

#include <cstdint>

#include "geometry/point.h"
#include "geometry/ptz_position.h"

namespace tavo::geometry {

// Projection between points of the camera picture and absolute camera positions, the test whether a position is
// in the picture, and signed fixed-width protocol fields. Directors, trackers and camera drivers share them.
// Frame points are normalised ((0, 0) top left); the field of view is horizontal; pans wrap at plus/minus pi.
struct MathUtils {
  // The absolute position at which the frame point `point` is seen from `current`; fov stays current's.
  static PTZPosition framePointToAbsolute(const Point& point, const PTZPosition& current, double aspectRatio);

  // The frame point at which `absolute` is seen from `current`; it may lie outside [0, 1].
  static Point absoluteToFramePoint(const PTZPosition& absolute, const PTZPosition& current, double aspectRatio);

  // Whether `position` lies in the picture of `camera`, edges included, also across the pan seam; false for NaN.
  static bool frameContainsPoint(const PTZPosition& camera, const PTZPosition& position, double aspectRatio);

  // The vertical half-angle of a picture: atan(tan(fov / 2) / aspect ratio).
  static double verticalHalfAngle(double fov, double aspectRatio);

  // Two's-complement field of the width that `mask` spans (0xFFFF: 16 bits), and back: -5 <-> 0xFFFB.
  // Throw std::invalid_argument for a mask of 0.
  static std::int32_t maskSigned(std::int32_t value, std::int32_t mask);
  static std::int32_t fromSigned(std::int32_t value, std::int32_t mask);
};

}  // namespace tavo::geometry
