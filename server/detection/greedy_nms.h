#pragma once

#include <vector>

#include "detection/bounding_box.h"

namespace tavo::detection {

// Greedy non-maximum suppression: of boxes that overlap more than a threshold only the best-scored stays. The
// horse detector runs it once per detection class.
struct GreedyNms {
  // The kept boxes, highest score first; equal scores keep their input order. The threshold is clamped into
  // [0, 1]; boxes that are not finite or have no positive area are never kept. The input is not changed.
  static std::vector<BoundingBox> nms(const std::vector<BoundingBox>& boxes, float iouThreshold);
};

}  // namespace tavo::detection
