#pragma once

#include <cstdint>
#include <optional>

#include "detection/bounding_box.h"
#include "detection/trackable.h"

namespace tavo::detection {

// The box that SORT makes from a track's filter state and feeds back to the tracker, which recognises it by its
// type. It is its own trackable box and has no tracking point.
class ReIdBoundingBox final : public BoundingBox, public Trackable {
 public:
  using BoundingBox::BoundingBox;
  explicit ReIdBoundingBox(const BoundingBox& box) : BoundingBox(box) {}

  // Trackable:
  // Always throws std::logic_error: a box has no point a director could frame.
  std::optional<KeyPoint> getTrackablePoint() const override;
  std::optional<BoundingBox> trackableBox() const override;

  std::int32_t hashCode() const override;
};

}  // namespace tavo::detection
