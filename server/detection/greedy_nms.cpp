#include "detection/greedy_nms.h"

#include <algorithm>

namespace tavo::detection {

std::vector<BoundingBox> GreedyNms::nms(const std::vector<BoundingBox>& boxes, float iouThreshold) {
  const float threshold = std::clamp(iouThreshold, 0.0f, 1.0f);
  std::vector<const BoundingBox*> candidates;
  candidates.reserve(boxes.size());
  for (const BoundingBox& box : boxes) {
    if (box.isFinite() && box.area() > 0.0f) candidates.push_back(&box);
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const BoundingBox* a, const BoundingBox* b) {
    return static_cast<double>(a->score()) > static_cast<double>(b->score());
  });

  std::vector<BoundingBox> kept;
  for (const BoundingBox* candidate : candidates) {
    const bool suppressed =
        std::any_of(kept.begin(), kept.end(), [&](const BoundingBox& box) { return box.iou(*candidate) > threshold; });
    if (!suppressed) kept.push_back(*candidate);
  }
  return kept;
}

}  // namespace tavo::detection
