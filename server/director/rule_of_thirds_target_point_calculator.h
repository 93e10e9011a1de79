#pragma once

#include <optional>

#include "geometry/point.h"
#include "tracking/head_direction.h"

namespace tavo::director {

// Chooses where a subject belongs in the picture by the rule of thirds (on the third that leaves room the way it
// faces or moves, or the centre) and glides there a small step per call. The rule-of-thirds head-tracking
// director and the horse-tracking director use it with their own options. Not synchronised.
class RuleOfThirdsTargetPointCalculator {
 public:
  RuleOfThirdsTargetPointCalculator(bool useTargetMovement, bool useDirection, bool centerWhenFacingForward,
                                    double speedThreshold, double movementThreshold, float thirdsHeight);

  // Where the subject belongs now, without gliding.
  geometry::Point getIdealTargetPoint(tracking::HeadDirection direction, const geometry::Point& trackingPoint,
                                      double panSpeed) const;
  // One step of the glide towards the ideal point: (0.02 s^3 + 0.004) of the picture per call, height fixed.
  geometry::Point getTargetPointTransition(const geometry::Point& ideal, float sensitivity);
  geometry::Point getTargetPoint(tracking::HeadDirection direction, const geometry::Point& trackingPoint,
                                 double panSpeed, float sensitivity);

  const std::optional<geometry::Point>& currentPoint() const { return currentPoint_; }
  const geometry::Point& leftThird() const { return leftThird_; }
  const geometry::Point& rightThird() const { return rightThird_; }
  const geometry::Point& center() const { return center_; }

 private:
  bool useTargetMovement_;
  bool useDirection_;
  bool centerWhenFacingForward_;
  double speedThreshold_;
  double movementThreshold_;
  geometry::Point leftThird_;
  geometry::Point rightThird_;
  geometry::Point center_;
  std::optional<geometry::Point> currentPoint_;
};

}  // namespace tavo::director
