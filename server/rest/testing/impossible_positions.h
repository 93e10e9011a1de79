#pragma once

#include <string>

namespace tavo::rest::testing {

// Positions no camera can take, as every route that takes a position refuses them with 400: each names the axis at
// fault and what is wrong with it, after the route's own name of the axis. JSON carries no NaN or infinity, so
// every number here can be sent.
struct ImpossiblePosition {
  enum class Axis { kPan, kTilt, kFov };

  const char* name;
  double pan;
  double tilt;
  double fov;
  Axis axis;
  const char* fault;  // after the axis's name

  // The refusal, with the names the route gives the three axes.
  std::string refusal(const char* pan, const char* tilt, const char* fov) const {
    return std::string(axis == Axis::kPan ? pan : axis == Axis::kTilt ? tilt : fov) + fault;
  }
};

inline constexpr ImpossiblePosition kImpossiblePositions[] = {
    {"pan beyond a full turn", 100, 0, 1, ImpossiblePosition::Axis::kPan, " 100.0 is beyond a full turn"},
    {"tilt beyond a full turn", 0.1, -7, 1, ImpossiblePosition::Axis::kTilt, " -7.0 is beyond a full turn"},
    {"fov 0", 0.1, 0, 0, ImpossiblePosition::Axis::kFov, " 0.0 is not above 0"},
    {"fov below 0", 0.1, 0, -1, ImpossiblePosition::Axis::kFov, " -1.0 is not above 0"},
    {"fov beyond a full turn", 0.1, 0, 1e308, ImpossiblePosition::Axis::kFov, " 1.0E308 is beyond a full turn"},
};

}  // namespace tavo::rest::testing
