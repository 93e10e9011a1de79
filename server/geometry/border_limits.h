#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tavo::geometry {

// The pan and tilt window, in radians, that a director, a trigger area or detection keeps to. Left never lies
// right of right, bottom never above top; the default window (plus or minus 2pi) is one no position leaves.
class BorderLimits {
 public:
  BorderLimits();
  // Throws std::invalid_argument when left > right or bottom > top (checked in that order); NaN borders pass.
  BorderLimits(double rightBorder, double leftBorder, double topBorder, double bottomBorder);

  double rightBorder() const { return rightBorder_; }
  double leftBorder() const { return leftBorder_; }
  double topBorder() const { return topBorder_; }
  double bottomBorder() const { return bottomBorder_; }

  // Inclusive on all four borders, no wrapping; false when any operand is NaN.
  bool isWithinLimits(double pan, double tilt) const;

  bool operator==(const BorderLimits& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  double rightBorder_;
  double leftBorder_;
  double topBorder_;
  double bottomBorder_;
};

inline std::ostream& operator<<(std::ostream& out, const BorderLimits& limits) {
  return out << limits.toString();
}

}  // namespace tavo::geometry
