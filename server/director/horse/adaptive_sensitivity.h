#pragma once

#include <cstdint>

#include "core/linear_range.h"
#include "tracking/tracking_value.h"

namespace tavo::director {

// Makes the horse-tracking director's tuning more eager while the horse moves fast: the camera speeds needed to
// follow it are smoothed, and their largest scales the base sensitivity by up to 1 + 2 x the strength (at 0.4
// rad/s or more) or down to 1 - strength (when still). Single precision, as the tuning it feeds.
// Not synchronised: the director's step owns it.
class AdaptiveSensitivity {
 public:
  AdaptiveSensitivity(float sensitivity, float adaptivityStrength);

  // Takes the horse's angular speeds (rad/s) at `nanos` and answers the sensitivity to track with, in [0.2, 0.8].
  // A speed that is not finite is left out, so it cannot stay in the smoothing.
  double update(double panSpeed, double tiltSpeed, double zoomSpeed, std::int64_t nanos);

  double lastMaxSpeed() const { return lastMaxSpeed_; }
  double lastSensitivityMultiplier() const { return lastSensitivityMultiplier_; }
  double lastOutputSensitivity() const { return lastOutputSensitivity_; }
  float baseSensitivity() const { return baseSensitivity_; }

 private:
  tracking::TrackingValue panSpeed_;
  tracking::TrackingValue tiltSpeed_;
  tracking::TrackingValue zoomSpeed_;
  core::LinearRange speedRange_;
  core::LinearRange multiplierRange_;
  double lastMaxSpeed_ = 0.0;
  double lastSensitivityMultiplier_ = 0.0;
  double lastOutputSensitivity_ = 0.0;
  float baseSensitivity_;
};

}  // namespace tavo::director
