#pragma once

#include <vector>

namespace tavo::detection {

// A result that is a list of detections (the poses of a frame, its horses, its cut states).
template <typename Element>
class ListResult {
 public:
  virtual ~ListResult() = default;

  virtual const std::vector<Element>& list() const = 0;
};

}  // namespace tavo::detection
