#include "detection/reid_bounding_box.h"

#include <stdexcept>

#include "core/value_hash.h"

namespace tavo::detection {

std::optional<KeyPoint> ReIdBoundingBox::getTrackablePoint() const {
  throw std::logic_error("Cannot use ReIdBoundingBox as a tracking point.");
}

std::optional<BoundingBox> ReIdBoundingBox::trackableBox() const {
  return BoundingBox(*this);
}

// 31 times the plain box's hash, so the two kinds of an equal box hash apart.
std::int32_t ReIdBoundingBox::hashCode() const {
  return core::hashCombine(BoundingBox::hashCode(), 0);
}

}  // namespace tavo::detection
