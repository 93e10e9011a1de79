#pragma once

#include <cstdint>
#include <optional>

#include "core/min_max_sliding_window.h"
#include "geometry/ptz_position.h"

namespace tavo::tracking {

// The recent camera positions that would centre one subject: windows of its pans and tilts with their extremes
// and means, and its latest position. Directors read the mean; live state shows the extremes. Not synchronised.
class SlidingPTZPosition {
 public:
  // Throws std::invalid_argument for a capacity below 1.
  explicit SlidingPTZPosition(std::int32_t capacity);

  // An absent position clears the current position and keeps the windows.
  void update(const std::optional<geometry::PTZPosition>& position);

  const std::optional<geometry::PTZPosition>& getCurrentPosition() const { return currentPosition_; }
  // The mean pan and tilt of the windows with the current field of view (never averaged); absent without a
  // current position.
  std::optional<geometry::PTZPosition> getMeanPosition() const;

  // NaN while the windows are empty.
  double getMinPan() const { return panWindow_.getMin(); }
  double getMaxPan() const { return panWindow_.getMax(); }
  double getMinTilt() const { return tiltWindow_.getMin(); }
  double getMaxTilt() const { return tiltWindow_.getMax(); }

  const core::MinMaxSlidingWindow& panWindow() const { return panWindow_; }
  const core::MinMaxSlidingWindow& tiltWindow() const { return tiltWindow_; }

 private:
  core::MinMaxSlidingWindow panWindow_;
  core::MinMaxSlidingWindow tiltWindow_;
  std::optional<geometry::PTZPosition> currentPosition_;
};

}  // namespace tavo::tracking
