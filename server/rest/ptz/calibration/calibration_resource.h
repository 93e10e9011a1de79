#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "calibration/calibration_service.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// One job as the browser lists it; with the curve for the detail view.
nlohmann::ordered_json calibrationDto(const calibration::CalibrationJobInfo& job);
nlohmann::ordered_json calibrationWithCurveDto(const calibration::CalibrationJobInfo& job,
                                               const ptz::SpeedCurves& curve);

// /api/ptz/calibration: queue a speed calibration of a camera by address, list the jobs with progress and
// remaining time, show one job's curve, stop a job. Holds nothing but the service.
class CalibrationResource final : public std::enable_shared_from_this<CalibrationResource> {
 public:
  explicit CalibrationResource(calibration::CalibrationService& service) : service_(service) {}

  void registerRoutes(RestApi& api);

 private:
  int startCalibration(const http::Request& request);

  calibration::CalibrationService& service_;
};

}  // namespace tavo::rest
