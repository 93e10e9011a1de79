#pragma once

#include <span>

#include "core/linear_interpolator.h"
#include "ptz/panasonic/calibration/values/panasonic_ptz_model.h"

namespace tavo::ptz::panasonic::calibration {

// The measurements of one Panasonic camera line: how raw zoom maps to the horizontal field of view and how
// fast each raw drive speed moves. Not the calibration values of the PTZ area, which are measured per camera
// at run time; these are constants of the program. The raw value conversions read them on every call.
class CalibrationValues {
 public:
  virtual ~CalibrationValues() = default;
  // Raw zoom (0x555 wide to 0xFFF tele) to horizontal field of view in radians.
  virtual const core::LinearInterpolator& getFovMapping() const = 0;
  // Entry i is the speed of raw speed i + 1, ascending, 0.0 at raw 50: radians per second for pan and
  // tilt, normalised (within ±1) for zoom.
  virtual std::span<const double> getPanSpeeds() const = 0;
  virtual std::span<const double> getTiltSpeeds() const = 0;
  virtual std::span<const double> getZoomSpeeds() const = 0;
};

// The five measured lines; each returns the same constant tables on every call. UE70 shares the speed tables
// of HE40 and has a mapping of its own.
const CalibrationValues& he38CalibrationValues();
const CalibrationValues& he40CalibrationValues();
const CalibrationValues& ue150CalibrationValues();
const CalibrationValues& ue50CalibrationValues();
const CalibrationValues& ue70CalibrationValues();

struct CalibrationData {
  // The model's own entry, else its reference model's, else UE150's. Allocates nothing.
  static const CalibrationValues& getCalibrationValues(PanasonicPTZModel model);
};

}  // namespace tavo::ptz::panasonic::calibration
