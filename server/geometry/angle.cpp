#include "geometry/angle.h"

#include <cmath>

namespace tavo::geometry {

double wrapAngle(double angle) {
  // Most angles are already in range, where the remainder would give them back unchanged.
  if (angle >= -kPi && angle <= kPi) return angle;
  double r = std::fmod(angle, kTwoPi);
  if (r > kPi) return r - kTwoPi;
  if (r < -kPi) return r + kTwoPi;
  return r;
}

}  // namespace tavo::geometry
