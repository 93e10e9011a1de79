#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "detection/key_point.h"

namespace tavo::detection {

// The smallest axis-aligned rectangle around some key points, before it becomes a box. Note the component order
// (x, y, x, y), unlike BoundingBox. Immutable.
class Rectangle {
 public:
  Rectangle(float xMin, float yMin, float xMax, float yMax) : xMin_(xMin), yMin_(yMin), xMax_(xMax), yMax_(yMax) {}

  float xMin() const { return xMin_; }
  float yMin() const { return yMin_; }
  float xMax() const { return xMax_; }
  float yMax() const { return yMax_; }

  // Minimum and maximum of the points' coordinates, whatever their scores, under the total order of floats: a NaN
  // coordinate can become a maximum but a minimum only when every value is NaN. Throws std::invalid_argument for
  // an empty list.
  static Rectangle containing(std::span<const KeyPoint> keyPoints);

  bool operator==(const Rectangle& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;  // "Rectangle[xMin=0.1, yMin=0.2, xMax=0.3, yMax=0.4]"

 private:
  float xMin_;
  float yMin_;
  float xMax_;
  float yMax_;
};

// The extremes of points by plain comparisons, the hot paths' way to Rectangle::containing's answer. Without NaN
// the total order is the numeric one but for the signs of zero, which matter only when an extreme is a zero:
// `agreesWithTotalOrder()` says when the plain extremes are the answer, and otherwise the caller takes the exact way.
struct PlainExtremes {
  PlainExtremes(float x, float y) : xMin(x), yMin(y), xMax(x), yMax(y), unordered(std::isunordered(x, y)) {}
  void add(float x, float y) {
    unordered |= std::isunordered(x, y);
    xMin = x < xMin ? x : xMin;
    yMin = y < yMin ? y : yMin;
    xMax = x > xMax ? x : xMax;
    yMax = y > yMax ? y : yMax;
  }
  bool agreesWithTotalOrder() const {
    return !unordered && xMin != 0.0f && yMin != 0.0f && xMax != 0.0f && yMax != 0.0f;
  }

  float xMin;
  float yMin;
  float xMax;
  float yMax;
  bool unordered;
};

inline std::ostream& operator<<(std::ostream& out, const Rectangle& rectangle) {
  return out << rectangle.toString();
}

}  // namespace tavo::detection
