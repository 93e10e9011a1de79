/*
 * Picks an ideal point for the subject and moves a remembered current point towards it, one
 * bounded step per call. The choice tries the facing direction first, then the movement, then the
 * nearer third. The current point links both halves: the glide writes it, and the movement rule
 * measures the subject against it. Nothing in the class clears it, so a new glide from scratch
 * takes a new object.
 */
#include "director/rule_of_thirds_target_point_calculator.h"

#include <cmath>

namespace tavo::director {

using geometry::Point;
using tracking::HeadDirection;

// The thirds are the single-precision 0.33 and 0.67, which decides a subject standing exactly in the middle.
RuleOfThirdsTargetPointCalculator::RuleOfThirdsTargetPointCalculator(bool useTargetMovement, bool useDirection,
                                                                     bool centerWhenFacingForward,
                                                                     double speedThreshold, double movementThreshold,
                                                                     float thirdsHeight)
    : useTargetMovement_(useTargetMovement),
      useDirection_(useDirection),
      centerWhenFacingForward_(centerWhenFacingForward),
      speedThreshold_(speedThreshold),
      movementThreshold_(movementThreshold),
      leftThird_(static_cast<double>(0.33f), thirdsHeight),
      rightThird_(static_cast<double>(0.67f), thirdsHeight),
      center_(0.5, thirdsHeight) {}

Point RuleOfThirdsTargetPointCalculator::getIdealTargetPoint(HeadDirection direction, const Point& trackingPoint,
                                                             double panSpeed) const {
  if (useDirection_) {
    // Room on the side the subject looks to.
    if (direction == HeadDirection::RIGHT) return leftThird_;
    if (direction == HeadDirection::LEFT) return rightThird_;
    if (direction == HeadDirection::BACKWARD) return center_;
    if (direction == HeadDirection::FORWARD && centerWhenFacingForward_) return center_;
  }
  // Reached when direction is off or gave no answer, such as facing forward without centring.
  // Before the first glide step there is no current point, and the choice falls through to the
  // nearer third.
  if (useTargetMovement_ && currentPoint_) {
    // Room in the direction it moves.
    if (trackingPoint.getX() < currentPoint_->getX() - movementThreshold_ && panSpeed < -speedThreshold_) {
      return rightThird_;
    }
    if (trackingPoint.getX() > currentPoint_->getX() + movementThreshold_ && panSpeed > speedThreshold_) {
      return leftThird_;
    }
    // Returning the current point makes the glide stand still, even between the thirds.
    return *currentPoint_;
  }
  // Both thirds have the same height, so x alone decides; a tie goes right because the comparison
  // is strict.
  return trackingPoint.distance(leftThird_) < trackingPoint.distance(rightThird_) ? leftThird_ : rightThird_;
}

Point RuleOfThirdsTargetPointCalculator::getTargetPointTransition(const Point& ideal, float sensitivity) {
  // The first ideal point is taken over at once: x then equals it and neither branch below moves.
  if (!currentPoint_) currentPoint_ = ideal;
  const double s = sensitivity;
  const double step = static_cast<float>(static_cast<double>(0.02f) * std::pow(s, 3) + static_cast<double>(0.004f));
  const double tolerance = static_cast<double>(0.01f);
  double x = currentPoint_->getX();
  // Within 0.01 of the ideal x the point rests. At sensitivity 0.5 the step is 0.02 * 0.125 +
  // 0.004 = 0.0065.
  if (ideal.getX() - tolerance > x) {
    x += step;
  } else if (x > ideal.getX() + tolerance) {
    x -= step;
  }
  currentPoint_ = Point(x, currentPoint_->getY());
  return *currentPoint_;
}

Point RuleOfThirdsTargetPointCalculator::getTargetPoint(HeadDirection direction, const Point& trackingPoint,
                                                        double panSpeed, float sensitivity) {
  return getTargetPointTransition(getIdealTargetPoint(direction, trackingPoint, panSpeed), sensitivity);
}

}  // namespace tavo::director
