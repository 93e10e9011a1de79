#pragma once

#include <cstdint>

#include "core/timed_sliding_window.h"
#include "ptz/ptz_movement.h"

namespace tavo::director::lecture {

// How restless the camera has been: the mean absolute pan speed plus the mean absolute tilt speed of the speed
// commands of the last two seconds, halved. The lecture head tracker pushes every command it sends; adaptive
// shot size widens the shot when the score stays high. Used on the lecture director's update thread.
class DizzinessDetector {
 public:
  static constexpr std::int64_t kWindowNanos = 2'000'000'000;

  void push(std::int64_t now, const ptz::PTZMovement& movement) { window_.push(now, movement); }
  // 0 until the window holds a command at least 1.8 s old, so a fresh detector starts calm.
  double getDizzinessScore(std::int64_t now);

 private:
  core::TimedSlidingWindow<ptz::PTZMovement> window_{kWindowNanos};
};

}  // namespace tavo::director::lecture
