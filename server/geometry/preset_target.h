#pragma once

#include <optional>

#include "geometry/ptz_position.h"

namespace tavo::geometry {

// Where a stored camera move sends its camera on an axis it leaves out: the centre, and a quarter turn of view,
// wider than most cameras go (they stop at their widest).
inline constexpr double kPresetDefaultPan = 0.0;
inline constexpr double kPresetDefaultTilt = 0.0;
inline constexpr double kPresetDefaultFov = 1.5707963267948966;

// The position a stored camera move sends its camera to before the camera's limits (PTZController::
// reachablePosition) apply: each axis it sets, the default for each it leaves out. Whoever judges where a preset
// puts a camera (its arrival, the distance between two presets) reads it so, never an axis left out as unknown.
inline PTZPosition presetTarget(const std::optional<double>& pan, const std::optional<double>& tilt,
                                const std::optional<double>& fov) {
  return PTZPosition(pan.value_or(kPresetDefaultPan), tilt.value_or(kPresetDefaultTilt),
                     fov.value_or(kPresetDefaultFov));
}

}  // namespace tavo::geometry
