/*
 * Turns the speed commands of a sliding window into one restlessness score.
 */
#include "director/lecture/dizziness_detector.h"

#include <cmath>

namespace tavo::director::lecture {

double DizzinessDetector::getDizzinessScore(std::int64_t now) {
  // isFull also drops what is older than the window.
  if (!window_.isFull(now)) return 0.0;
  const double rate = window_.size() / (static_cast<double>(kWindowNanos) / 1e9);
  struct Sums {
    double pan = 0;
    double tilt = 0;
  };
  const Sums sums = window_.reduce(Sums{}, [](Sums total, const ptz::PTZMovement& movement) {
    total.pan += std::abs(movement.panSpeed());
    total.tilt += std::abs(movement.tiltSpeed());
    return total;
  });
  // Sixty commands of pan 0.2 and tilt 0.1 give rate 30, then (12 / 30 + 6 / 30) / 2 = 0.3.
  return (sums.pan / rate + sums.tilt / rate) / 2;
}

}  // namespace tavo::director::lecture
