/*
 * Computes, for tracking without a course, how far the horse's tracking point lies from its
 * rule-of-thirds point. The result is a picture-space offset, not a camera command.
 */
#include "director/horse/horse_tracking_strategy.h"

#include <algorithm>

namespace tavo::director {

// The calculator is built from config_, not from the parameter, which has already been moved from;
// this relies on config_ being declared first. It takes the flags and target y once here, while
// getDiffVector reads sensitivity on each call.
FrameHorseTrackingStrategy::FrameHorseTrackingStrategy(
    double speedThreshold, double movementThreshold, std::shared_ptr<const director::HorseTrackingConfiguration> config)
    : config_(std::move(config)),
      targetPointCalculator_(config_->useTargetMovementForRuleOfThirds(), config_->useHorseDirectionForRuleOfThirds(),
                             true, speedThreshold, movementThreshold, static_cast<float>(config_->target().getY())) {}

std::optional<geometry::Point> FrameHorseTrackingStrategy::getDiffVector(tracking::HorseTrack& horse,
                                                                         const ptz::PTZState* state,
                                                                         std::int64_t nowNanos) {
  static_cast<void>(state);
  const tracking::TrackingPoint& point = horse.point();
  // A tracking point outside the picture counts as lying on its edge: with a target x of 0.33, a
  // point at 1.2 gives an offset of -0.67 instead of -0.87.
  const geometry::Point position(std::clamp(point.getX(), 0.0, 1.0), std::clamp(point.getY(), 0.0, 1.0));
  const ptz::PTZMovement average = horse.slidingPtzMovement().getAverage(nowNanos);
  const geometry::Point target = targetPointCalculator_.getTargetPoint(horse.headDirection(), position,
                                                                       average.panSpeed(), config_->sensitivity());
  return geometry::Point(target.getX() - position.getX(), target.getY() - position.getY());
}

}  // namespace tavo::director
