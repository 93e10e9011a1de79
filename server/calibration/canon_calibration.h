#pragma once

#include "calibration/calibration_vendors.h"
#include "core/stopwatch.h"

namespace tavo::calibration {

// "CANON": a Canon camera over its HTTP interface, given as host[:port] or http(s)://host[:port][/].
void registerCanonCalibration(CalibrationVendors& vendors, core::Stopwatch& clock);

}  // namespace tavo::calibration
