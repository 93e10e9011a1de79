/*
 * Converts between frame points and camera angles, tests whether a position is in the picture, and
 * packs signed numbers into bit fields. Both projections and the picture test take their vertical
 * extent from the same half-angle, so they agree on where the top and bottom edges lie. Angles are
 * wrapped after every sum or difference.
 */
#include "geometry/math_utils.h"

#include <cmath>
#include <stdexcept>

#include "geometry/angle.h"

namespace tavo::geometry {
namespace {

// Inclusive interval test on the circle: when the interval's ends have wrapped past each other it straddles the
// seam at plus/minus pi.
bool withinWrapped(double value, double low, double high) {
  // For pan 3.1 and half-angle 0.2 the ends are 2.9 and about -2.98, so low exceeds high and -3.1
  // passes the second test. A NaN makes the deciding comparisons false.
  if (low <= high) return low <= value && value <= high;
  return value >= low || value <= high;
}

}  // namespace

double MathUtils::verticalHalfAngle(double fov, double aspectRatio) {
  return std::atan(std::tan(fov / 2) / aspectRatio);
}

PTZPosition MathUtils::framePointToAbsolute(const Point& point, const PTZPosition& current, double aspectRatio) {
  const double vertical = verticalHalfAngle(current.fov(), aspectRatio);
  // Doubling the distance from the centre gives -1 to 1 across the picture, so x = 1 yields
  // exactly the angle fov / 2.
  const double panOffset = std::atan((point.getX() - 0.5) * 2 * std::tan(current.fov() / 2));
  const double tiltOffset = std::atan((point.getY() - 0.5) * 2 * std::tan(vertical));
  // Frame y grows downwards, tilt upwards.
  return {wrapAngle(current.pan() + panOffset), wrapAngle(current.tilt() - tiltOffset), current.fov()};
}

Point MathUtils::absoluteToFramePoint(const PTZPosition& absolute, const PTZPosition& current, double aspectRatio) {
  const double vertical = verticalHalfAngle(current.fov(), aspectRatio);
  const double dPan = wrapAngle(absolute.pan() - current.pan());
  const double dTilt = wrapAngle(absolute.tilt() - current.tilt());
  const double x = std::tan(dPan) / (2 * std::tan(current.fov() / 2)) + 0.5;
  const double y = -std::tan(dTilt) / (2 * std::tan(vertical)) + 0.5;
  return {x, y};
}

bool MathUtils::frameContainsPoint(const PTZPosition& camera, const PTZPosition& position, double aspectRatio) {
  const double half = camera.fov() / 2;
  const double vertical = verticalHalfAngle(camera.fov(), aspectRatio);
  const double pan = wrapAngle(position.pan());
  if (!withinWrapped(pan, wrapAngle(camera.pan() - half), wrapAngle(camera.pan() + half))) return false;
  const double tilt = wrapAngle(position.tilt());
  return withinWrapped(tilt, wrapAngle(camera.tilt() - vertical), wrapAngle(camera.tilt() + vertical));
}

std::int32_t MathUtils::maskSigned(std::int32_t value, std::int32_t mask) {
  if (mask == 0) throw std::invalid_argument("Mask must be non-zero");
  // Unsigned arithmetic wraps where the field needs it (|INT32_MIN| included).
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint32_t magnitude = value < 0 ? 0U - bits : bits;
  const auto fieldMask = static_cast<std::uint32_t>(mask);
  // Half the mask drops the field's sign bit: 0x12345 with mask 0xFFFF becomes 0x2345.
  if (value >= 0) return static_cast<std::int32_t>(magnitude & static_cast<std::uint32_t>(mask >> 1));
  // Inverts and adds one within the field: for -5, 0xFFFF & ~5 is 0xFFFA, plus 1 is 0xFFFB.
  return static_cast<std::int32_t>((fieldMask & ~magnitude) + 1U);
}

std::int32_t MathUtils::fromSigned(std::int32_t value, std::int32_t mask) {
  if (mask == 0) throw std::invalid_argument("Mask must be non-zero");
  const auto fieldMask = static_cast<std::uint32_t>(mask);
  const std::uint32_t field = static_cast<std::uint32_t>(value) & fieldMask;
  // Nothing lost under half the mask means the sign bit is clear, so the field is its own value.
  if ((field & static_cast<std::uint32_t>(mask >> 1)) == field) return static_cast<std::int32_t>(field);
  // Undoes the complement: 0xFFFF ^ 0xFFFB is 4, plus 1 is 5, negated -5.
  return static_cast<std::int32_t>(0U - ((fieldMask ^ field) + 1U));
}

}  // namespace tavo::geometry
