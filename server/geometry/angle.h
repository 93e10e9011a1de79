#pragma once

namespace tavo::geometry {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;

// Wraps an angle in radians into [-pi, pi]: the remainder of a division by 2pi keeping the sign of `angle`, then
// one turn added or taken away. Pi and -pi stay as they are, so both sides of the seam are reachable.
double wrapAngle(double angle);

}  // namespace tavo::geometry
