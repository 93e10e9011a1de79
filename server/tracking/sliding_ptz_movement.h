#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "core/timed_sliding_window.h"
#include "ptz/ptz_movement.h"

namespace tavo::tracking {

// The camera movements of one subject over the last 2 seconds and their plain mean. The one smoothing type shared
// between threads (a horse tracker writes it, the horse-tracking director reads it): each operation holds this
// object's lock, then the window's.
class SlidingPTZMovement {
 public:
  static constexpr std::int64_t kWindowNanos = 2'000'000'000;

  // Adds the movement stamped `nanos`, if there is one, and drops what is older than 2 s as of `nanos`.
  void update(std::int64_t nanos, const std::optional<ptz::PTZMovement>& movement);
  // The mean of the samples of the last 2 s as of `nanos` (one exactly 2 s old counts), or (0, 0, 0) without any.
  ptz::PTZMovement getAverage(std::int64_t nanos);

 private:
  std::mutex mutex_;
  core::TimedSlidingWindow<ptz::PTZMovement> window_{kWindowNanos};
};

}  // namespace tavo::tracking
