#pragma once

#include <optional>

#include "detection/bounding_box.h"
#include "detection/key_point.h"

namespace tavo::detection {

// A detection that a tracker can follow: the box its filter matches and smooths, and the point a director frames
// (a head, a saddle). Poses, horse-and-rider poses and the boxes that SORT feeds back implement it.
class Trackable {
 public:
  virtual ~Trackable() = default;

  virtual std::optional<KeyPoint> getTrackablePoint() const = 0;
  virtual std::optional<BoundingBox> trackableBox() const = 0;
};

// Type tags: a detection with face key points, and one with a body box. Trackers narrow a Trackable to HasBody
// before they compare the body boxes of two poses.
class HasFace {
 public:
  virtual ~HasFace() = default;
};

class HasBody {
 public:
  virtual ~HasBody() = default;
};

}  // namespace tavo::detection
