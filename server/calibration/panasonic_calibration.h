#pragma once

#include "calibration/calibration_vendors.h"
#include "core/stopwatch.h"

namespace tavo::calibration {

// "PANASONIC": a Panasonic AW/AK camera over its HTTP CGI.
void registerPanasonicCalibration(CalibrationVendors& vendors, core::Stopwatch& clock);

}  // namespace tavo::calibration
