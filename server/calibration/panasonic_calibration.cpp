/*
 * Registers the Panasonic kind, whose factory creates a separate HTTP client for each job and
 * passes request.ip on unchanged.
 */
#include "calibration/panasonic_calibration.h"

#include "ptz/panasonic/http_panasonic_ptz_client.h"

namespace tavo::calibration {

void registerPanasonicCalibration(CalibrationVendors& vendors, core::Stopwatch& clock) {
  vendors.add({.name = "PANASONIC",
               .speedCounts = {99, 99, 99, 30, 30},
               .createCalibrator = [&clock](const CalibrationRequest& request) {
                 auto client = std::make_shared<ptz::panasonic::HttpPanasonicPTZClient>(request.ip);
                 // The client's pointer type selects the Panasonic overload of createCalibrator,
                 // which has a case for all five dimensions.
                 return createCalibrator(request.dimension, request.ip, clock, std::move(client));
               }});
}

}  // namespace tavo::calibration
