#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/ptz_dimension.h"
#include "ptz/speed_calibrator.h"

namespace tavo::calibration {

// What the user asked one calibration job to measure. A family reads only the members it declares.
struct CalibrationRequest {
  std::string ip;
  PTZDimension dimension = PTZDimension::PAN;
  std::int32_t zoom = 0;
  std::int32_t speedMode = 0;  // ordinal of the VISCA speed mode
  std::optional<std::string> ndiSourceNameSubstring{};
};

// One camera kind's speed calibration, as its family registers it: the constant name requests, jobs and files
// carry, the request members its calibrators read (and a job's settings keep), the speeds it measures per
// dimension (for the run-time estimate) and how a job's calibrator is built.
struct CalibrationVendor {
  std::string name;
  // PAN, TILT, ZOOM, PRESET_FAST_PAN, PRESET_SLOW_PAN
  std::array<int, kDimensions.size()> speedCounts{99, 99, 99, 99, 99};
  bool readsZoom = false;
  bool readsSpeedMode = false;
  bool needsNdiSource = false;
  // Runs on the job's worker, when the job starts; may fail with any error (UnsupportedDimensionError for a
  // dimension the kind cannot calibrate).
  std::function<std::unique_ptr<ptz::SpeedCalibrator>(const CalibrationRequest&)> createCalibrator{};
};

// The camera kinds a calibration can be started for, filled once at start-up by each family's register
// function (register<Family>Calibration) and read-only afterwards.
class CalibrationVendors {
 public:
  // Throws std::invalid_argument for an empty name, a name already registered or a missing calibrator.
  void add(CalibrationVendor vendor);
  // Null for a name no family registered.
  const CalibrationVendor* find(std::string_view name) const;

 private:
  std::vector<CalibrationVendor> vendors_;
};

// The run-time estimate of a job: the vendor's number of speeds for the dimension x 5,800 ms; 99 speeds for a
// vendor that is absent or unknown.
std::int64_t estimatedDurationMillis(const CalibrationVendor* vendor, PTZDimension dimension);

}  // namespace tavo::calibration
