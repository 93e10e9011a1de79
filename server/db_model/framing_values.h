#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>

// The camera and framing values that settings patches carry: points in the frame, pan/tilt windows, blocked axes,
// course points and the framing enumerations. Only what the patches and settings records need; angles in radians.
namespace tavo::core {

// Floating-point components compare by bit pattern with one canonical NaN: NaN equals NaN, 0.0 differs from -0.0.
inline bool sameDouble(double a, double b) {
  const auto bits = [](double v) {
    return std::bit_cast<std::uint64_t>(std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v);
  };
  return bits(a) == bits(b);
}

enum class ShotSize { CLOSE_UP, MEDIUM, WIDE };
enum class PanicBehaviorType { RETURN_TO_HOME, SLOWLY_STOP_AND_ZOOM_OUT, DO_NOTHING };
enum class AutoMoveVariant { RANDOM, PRESET_TRANSITION, DISABLED };

// A point or vector in normalised frame coordinates (x to the right, y downwards, both 0..1 across the frame).
class Point {
 public:
  Point() = default;
  Point(double x, double y) : x_(x), y_(y) {}

  double getX() const { return x_; }
  double getY() const { return y_; }
  void setX(double x) { x_ = x; }
  void setY(double y) { y_ = y; }

  // A new point with both coordinates limited to [min, max]; a NaN coordinate stays NaN.
  Point clamp(std::int32_t min, std::int32_t max) const {
    if (min > max) throw std::invalid_argument("min must not be greater than max");
    const auto limit = [&](double v) { return v < min ? double(min) : v > max ? double(max) : v; };
    return Point(limit(x_), limit(y_));
  }

  bool operator==(const Point& other) const { return sameDouble(x_, other.x_) && sameDouble(y_, other.y_); }

 private:
  double x_ = 0;
  double y_ = 0;
};

// The pan and tilt window (radians) that a director or a tracker keeps to; the default lets every position pass.
class BorderLimits {
 public:
  static constexpr double kFullTurn = 6.283185307179586;

  BorderLimits() = default;
  BorderLimits(double rightBorder, double leftBorder, double topBorder, double bottomBorder)
      : rightBorder_(rightBorder), leftBorder_(leftBorder), topBorder_(topBorder), bottomBorder_(bottomBorder) {
    if (leftBorder > rightBorder) throw std::invalid_argument("rightBorder must be greater than leftBorder");
    if (bottomBorder > topBorder) throw std::invalid_argument("topBorder must be greater than bottomBorder");
  }

  double rightBorder() const { return rightBorder_; }
  double leftBorder() const { return leftBorder_; }
  double topBorder() const { return topBorder_; }
  double bottomBorder() const { return bottomBorder_; }

  bool operator==(const BorderLimits& other) const {
    return sameDouble(rightBorder_, other.rightBorder_) && sameDouble(leftBorder_, other.leftBorder_) &&
           sameDouble(topBorder_, other.topBorder_) && sameDouble(bottomBorder_, other.bottomBorder_);
  }

 private:
  double rightBorder_ = kFullTurn;
  double leftBorder_ = -kFullTurn;
  double topBorder_ = kFullTurn;
  double bottomBorder_ = -kFullTurn;
};

// Axes on which a director must not move the camera.
class BlockedAxes {
 public:
  BlockedAxes() = default;
  BlockedAxes(bool pan, bool tilt, bool zoom) : pan_(pan), tilt_(tilt), zoom_(zoom) {}

  bool pan() const { return pan_; }
  bool tilt() const { return tilt_; }
  bool zoom() const { return zoom_; }

  bool operator==(const BlockedAxes&) const = default;

 private:
  bool pan_ = false;
  bool tilt_ = false;
  bool zoom_ = false;
};

// One pan/tilt point of a stored course.
class CoursePoint {
 public:
  CoursePoint() = default;
  CoursePoint(double pan, double tilt) : pan_(pan), tilt_(tilt) {}

  double pan() const { return pan_; }
  double tilt() const { return tilt_; }

  bool operator==(const CoursePoint& other) const {
    return sameDouble(pan_, other.pan_) && sameDouble(tilt_, other.tilt_);
  }

 private:
  double pan_ = 0;
  double tilt_ = 0;
};

// Only the check of a stored course's points; the path itself is not needed here.
class CoursePath {
 public:
  // True when the course has at least two points and no two neighbours coincide (pans compared across the seam).
  static bool checkAdjacentPointsDistinct(std::span<const CoursePoint> points);
};

}  // namespace tavo::core
