#pragma once

#include <optional>

#include "detection/key_point.h"
#include "detection/pose/pose_estimator_result.h"

namespace tavo::detection::pose {

// Picks a head point out of a whole frame's poses: the dominant person's face centre when it is seen well
// enough, else a point above the middle of level, confident shoulders. The head-tracking director falls back
// on it.
class HeadFind {
 public:
  static std::optional<KeyPoint> headFind(const PoseEstimatorResult& result);
};

}  // namespace tavo::detection::pose
