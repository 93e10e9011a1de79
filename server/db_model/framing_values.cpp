/*
 * Decides whether every point of a course lies apart from the one before it, taking pan
 * differences around the full circle.
 */
#include "db_model/framing_values.h"

#include <numbers>

namespace tavo::core {
namespace {

double wrapAngle(double x) {
  constexpr double kTwoPi = 2 * std::numbers::pi;
  double r = std::fmod(x, kTwoPi);
  if (r > std::numbers::pi) r -= kTwoPi;
  if (r < -std::numbers::pi) r += kTwoPi;
  return r;
}

}  // namespace

bool CoursePath::checkAdjacentPointsDistinct(std::span<const CoursePoint> points) {
  if (points.size() < 2) return false;
  for (std::size_t i = 1; i < points.size(); ++i) {
    // Pans 3.14 and -3.14 differ by -6.28, which wraps to about 0.0032: neighbours across the
    // seam.
    const double pan = wrapAngle(points[i].pan() - points[i - 1].pan());
    const double tilt = points[i].tilt() - points[i - 1].tilt();
    if (std::hypot(pan, tilt) <= 1e-6) return false;
  }
  return true;
}

}  // namespace tavo::core
