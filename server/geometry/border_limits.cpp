/*
 * Checks the order of a window's sides once, at construction, and answers containment, equality,
 * hash and text from the same four values.
 */
#include "geometry/border_limits.h"

#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "geometry/angle.h"

namespace tavo::geometry {

// The larger side of each pair comes first; swapping two arguments would make the delegated
// constructor throw.
BorderLimits::BorderLimits() : BorderLimits(kTwoPi, -kTwoPi, kTwoPi, -kTwoPi) {}

BorderLimits::BorderLimits(double rightBorder, double leftBorder, double topBorder, double bottomBorder)
    : rightBorder_(rightBorder), leftBorder_(leftBorder), topBorder_(topBorder), bottomBorder_(bottomBorder) {
  // Testing for the crossed case lets equal sides through as a window of zero width, and NaN too,
  // since a comparison with NaN is false.
  if (leftBorder_ > rightBorder_) throw std::invalid_argument("rightBorder must be greater than leftBorder");
  if (bottomBorder_ > topBorder_) throw std::invalid_argument("topBorder must be greater than bottomBorder");
}

bool BorderLimits::isWithinLimits(double pan, double tilt) const {
  return leftBorder_ <= pan && pan <= rightBorder_ && bottomBorder_ <= tilt && tilt <= topBorder_;
}

// With a plain == a window holding a NaN side would not equal itself.
bool BorderLimits::operator==(const BorderLimits& other) const {
  return core::sameValue(rightBorder_, other.rightBorder_) && core::sameValue(leftBorder_, other.leftBorder_) &&
         core::sameValue(topBorder_, other.topBorder_) && core::sameValue(bottomBorder_, other.bottomBorder_);
}

// Covers the same four fields as operator==; a field hashed here but not compared there could give
// equal windows different hashes.
std::int32_t BorderLimits::hashCode() const {
  std::int32_t hash = core::hashDouble(rightBorder_);
  hash = core::hashCombine(hash, core::hashDouble(leftBorder_));
  hash = core::hashCombine(hash, core::hashDouble(topBorder_));
  return core::hashCombine(hash, core::hashDouble(bottomBorder_));
}

std::string BorderLimits::toString() const {
  return core::RecordText("BorderLimits")
      .add("rightBorder", rightBorder_)
      .add("leftBorder", leftBorder_)
      .add("topBorder", topBorder_)
      .add("bottomBorder", bottomBorder_)
      .str();
}

}  // namespace tavo::geometry
