#include "detection/rectangle.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"

namespace tavo::detection {
namespace {

// core::compareValues's order of the widened value as a signed integer: numbers in numeric order with -0.0 below
// 0.0, every NaN alike and above +Infinity.
std::int64_t orderKey(float value) {
  if (std::isnan(value)) return std::numeric_limits<std::int64_t>::max();
  const auto bits = std::bit_cast<std::int64_t>(static_cast<double>(value));
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

}  // namespace

Rectangle Rectangle::containing(std::span<const KeyPoint> keyPoints) {
  if (keyPoints.empty()) throw std::invalid_argument("List of key points must not be empty");
  PlainExtremes plain(keyPoints.front().x(), keyPoints.front().y());
  // Every pose's boxes come through here in every frame: plain comparisons decide most at a fraction of the cost.
  for (const KeyPoint& point : keyPoints) plain.add(point.x(), point.y());
  if (plain.agreesWithTotalOrder()) return {plain.xMin, plain.yMin, plain.xMax, plain.yMax};
  // The total order as integers, each coordinate's key computed once; of equal keys the first point's value stays.
  struct Extreme {
    std::int64_t key;
    float value;
  };
  const auto extreme = [](float value) { return Extreme{orderKey(value), value}; };
  Extreme left = extreme(keyPoints.front().x());
  Extreme top = extreme(keyPoints.front().y());
  Extreme right = left;
  Extreme bottom = top;
  for (const KeyPoint& point : keyPoints) {
    const Extreme x = extreme(point.x());
    const Extreme y = extreme(point.y());
    if (x.key < left.key) left = x;
    if (y.key < top.key) top = y;
    if (x.key > right.key) right = x;
    if (y.key > bottom.key) bottom = y;
  }
  return {left.value, top.value, right.value, bottom.value};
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
