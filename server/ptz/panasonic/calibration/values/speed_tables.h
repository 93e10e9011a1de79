#pragma once

#include <array>

namespace tavo::ptz::panasonic::calibration {

// Entry i is the speed of raw speed i + 1: radians per second for pan and tilt, normalised for zoom; 0.0 at
// raw 50. Measured at a few raw speeds and filled in between by tools/panasonic_speed_tables.py.
using SpeedTable = std::array<double, 99>;

extern const SpeedTable kHE38PanSpeeds;
extern const SpeedTable kHE38TiltSpeeds;
extern const SpeedTable kHE38ZoomSpeeds;
extern const SpeedTable kHE40PanSpeeds;
extern const SpeedTable kHE40TiltSpeeds;
extern const SpeedTable kHE40ZoomSpeeds;
extern const SpeedTable kUE150PanSpeeds;
extern const SpeedTable kUE150TiltSpeeds;
extern const SpeedTable kUE150ZoomSpeeds;
extern const SpeedTable kUE50PanSpeeds;
extern const SpeedTable kUE50TiltSpeeds;
extern const SpeedTable kUE50ZoomSpeeds;

}  // namespace tavo::ptz::panasonic::calibration
