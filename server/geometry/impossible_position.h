#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavo::geometry {

// How a caller's input names the three axes of a position, for the texts below: a stored preset move says "zoom",
// the manual control body "position.fov".
struct PositionAxisNames {
  std::string_view pan;
  std::string_view tilt;
  std::string_view fov;
};

// Why no camera can take a position, naming the first axis at fault ("pan is not a finite number", "zoom -1.0 is
// not above 0", "tilt 7.0 is beyond a full turn"); none when a camera can. An absent axis is left to its default.
// Angles, the field of view included, lie within a full turn either way; the field of view is above 0. Every
// played preset move is judged, so a position a camera can take costs a few comparisons and makes no text.
std::optional<std::string> impossiblePosition(const std::optional<double>& pan, const std::optional<double>& tilt,
                                              const std::optional<double>& fov, const PositionAxisNames& names);

// The same rule for one angle given in degrees (a panorama's centre), named `name`: "centerPan 100000.0 is beyond a
// full turn", "centerTilt is not a finite number"; none when a camera can take it.
std::optional<std::string> impossibleAngleInDegrees(double degrees, std::string_view name);

}  // namespace tavo::geometry
