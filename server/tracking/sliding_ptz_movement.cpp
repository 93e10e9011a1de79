/*
 * Keeps timed movement samples and averages each axis on its own, sliding the window on reads as
 * well as writes.
 */
#include "tracking/sliding_ptz_movement.h"

namespace tavo::tracking {
namespace {

struct Sum {
  double pan = 0;
  double tilt = 0;
  double zoom = 0;
  std::int32_t count = 0;
};

}  // namespace

void SlidingPTZMovement::update(std::int64_t nanos, const std::optional<ptz::PTZMovement>& movement) {
  std::lock_guard lock(mutex_);
  if (movement) {
    window_.push(nanos, *movement);
  } else {
    // Time moves on without a sample too, so old movements leave while the subject gives none.
    window_.update(nanos);
  }
}

ptz::PTZMovement SlidingPTZMovement::getAverage(std::int64_t nanos) {
  std::lock_guard lock(mutex_);
  window_.update(nanos);
  const Sum sum = window_.reduce(Sum{}, [](Sum total, const ptz::PTZMovement& movement) {
    total.pan += movement.panSpeed();
    total.tilt += movement.tiltSpeed();
    total.zoom += movement.zoomSpeed();
    ++total.count;
    return total;
  });
  // Avoids dividing by zero once the window has run empty.
  if (sum.count == 0) return {};
  return {sum.pan / sum.count, sum.tilt / sum.count, sum.zoom / sum.count};
}

}  // namespace tavo::tracking
