#include "geometry/angle.h"

#include <cmath>

namespace tavo::geometry {

double wrapAngle(double angle) {
  double r = std::fmod(angle, kTwoPi);
  if (r > kPi) return r - kTwoPi;
  if (r < -kPi) return r + kTwoPi;
  return r;
}

}  // namespace tavo::geometry
