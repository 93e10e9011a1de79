/*
 * Derives one head point, in coordinates normalised to the frame, from the dominant pose of a
 * result. A confident face centre wins; otherwise the point is built from the shoulders, and the
 * result is empty when there is no dominant pose or the shoulders fail the checks.
 */
#include "detection/pose/head_find.h"

#include <cmath>

#include "core/java_text.h"
#include "core/logging.h"

namespace tavo::detection::pose {

std::optional<KeyPoint> HeadFind::headFind(const PoseEstimatorResult& result) {
  const auto dominant = result.getDominantPose();
  if (!dominant) return std::nullopt;
  core::Logger logger("tavo.detection");
  const KeyPoint faceCenter = dominant->getFaceCenter();
  if (faceCenter.score() >= 0.4f) {
    logger.info("Head find: found face center");
    return faceCenter;
  }

  const KeyPoint left = dominant->getKeyPoint(KeyPointLocation::LEFT_SHOULDER);
  const KeyPoint right = dominant->getKeyPoint(KeyPointLocation::RIGHT_SHOULDER);
  // R is the shoulder further right in the picture; a tie counts the right shoulder as R.
  const bool leftIsFurtherRight = left.x() > right.x();
  const KeyPoint& r = leftIsFurtherRight ? left : right;
  const KeyPoint& l = leftIsFurtherRight ? right : left;
  const float dx = r.x() - l.x();
  const float dy = r.y() - l.y();
  if (dx < 0.1f || std::abs(dy) > 0.3f) return std::nullopt;
  // Both scores must reach 0.2 and one of them 0.4: 0.25 with 0.45 passes, 0.3 with 0.35 does not.
  if (l.score() < 0.2f || r.score() < 0.2f || (l.score() < 0.4f && r.score() < 0.4f)) return std::nullopt;

  const auto size = result.fullFrameSize();
  const float aspect = static_cast<float>(size.width / size.height);
  logger.info("Head find: found shoulders %s %s %s %s", core::formatFloat(dx), core::formatFloat(dy),
              core::formatFloat(l.score()), core::formatFloat(r.score()));
  // Steps from the shoulders' middle at a right angle to their line, 0.64 of their distance
  // upwards; aspect converts between width and height units. At 16:9, level shoulders at x 0.4 and
  // 0.6, y 0.6, give (0.5, 0.37).
  return KeyPoint((l.x() + r.x()) / 2 + dy * 0.64f / aspect, (l.y() + r.y()) / 2 - aspect * (dx * 0.64f),
                  (l.score() + r.score()) / 2);
}

}  // namespace tavo::detection::pose
