#include "detection/rectangle.h"

#include <cmath>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::detection {

Rectangle Rectangle::containing(std::span<const KeyPoint> keyPoints) {
  if (keyPoints.empty()) throw std::invalid_argument("List of key points must not be empty");
  float xMin = keyPoints.front().x();
  float yMin = keyPoints.front().y();
  float xMax = xMin;
  float yMax = yMin;
  // Without NaN the total order is the numeric one but for the signs of zero, which only matter when an extreme
  // is a zero: plain comparisons decide the rest at a fraction of the cost, and every pose's boxes come through
  // here in every frame.
  bool unordered = false;
  for (const KeyPoint& point : keyPoints) {
    const float x = point.x();
    const float y = point.y();
    unordered |= std::isunordered(x, y);
    xMin = x < xMin ? x : xMin;
    yMin = y < yMin ? y : yMin;
    xMax = x > xMax ? x : xMax;
    yMax = y > yMax ? y : yMax;
  }
  if (!unordered && xMin != 0.0f && yMin != 0.0f && xMax != 0.0f && yMax != 0.0f) return {xMin, yMin, xMax, yMax};
  xMin = keyPoints.front().x();
  yMin = keyPoints.front().y();
  xMax = xMin;
  yMax = yMin;
  for (const KeyPoint& point : keyPoints) {
    if (core::compareValues(point.x(), xMin) < 0) xMin = point.x();
    if (core::compareValues(point.y(), yMin) < 0) yMin = point.y();
    if (core::compareValues(point.x(), xMax) > 0) xMax = point.x();
    if (core::compareValues(point.y(), yMax) > 0) yMax = point.y();
  }
  return {xMin, yMin, xMax, yMax};
}

bool Rectangle::operator==(const Rectangle& other) const {
  return core::sameValue(xMin_, other.xMin_) && core::sameValue(yMin_, other.yMin_) &&
         core::sameValue(xMax_, other.xMax_) && core::sameValue(yMax_, other.yMax_);
}

std::int32_t Rectangle::hashCode() const {
  std::int32_t hash = core::hashFloat(xMin_);
  hash = core::hashCombine(hash, core::hashFloat(yMin_));
  hash = core::hashCombine(hash, core::hashFloat(xMax_));
  return core::hashCombine(hash, core::hashFloat(yMax_));
}

std::string Rectangle::toString() const {
  return core::RecordText("Rectangle")
      .add("xMin", xMin_)
      .add("yMin", yMin_)
      .add("xMax", xMax_)
      .add("yMax", yMax_)
      .str();
}

}  // namespace tavo::detection
