/*
 * Averages pan and tilt over a number of samples, not a time span, and passes the field of view
 * through.
 */
#include "tracking/sliding_ptz_position.h"

namespace tavo::tracking {

SlidingPTZPosition::SlidingPTZPosition(std::int32_t capacity) : panWindow_(capacity), tiltWindow_(capacity) {}

void SlidingPTZPosition::update(const std::optional<geometry::PTZPosition>& position) {
  if (position) {
    panWindow_.add(position->pan());
    tiltWindow_.add(position->tilt());
  }
  currentPosition_ = position;
}

std::optional<geometry::PTZPosition> SlidingPTZPosition::getMeanPosition() const {
  // The windows may still hold samples here, but those belong to a subject without a current
  // position.
  if (!currentPosition_) return std::nullopt;
  return geometry::PTZPosition(panWindow_.getMean(), tiltWindow_.getMean(), currentPosition_->fov());
}

}  // namespace tavo::tracking
