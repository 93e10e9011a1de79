#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace tavo::geometry {

// A stored aim point of a course: pan and tilt in radians, as the operator saves it in the horse-tracking
// director's settings and as the course answers positions and directions.
class CoursePoint {
 public:
  CoursePoint() = default;
  CoursePoint(double pan, double tilt) : pan_(pan), tilt_(tilt) {}

  double pan() const { return pan_; }
  double tilt() const { return tilt_; }

  bool operator==(const CoursePoint& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  double pan_ = 0.0;
  double tilt_ = 0.0;
};

// A pan/tilt vector in the unwrapped plane of a course: positions beyond the pan seam, the coefficients of a
// piece and directions. Plain Euclidean arithmetic; pans are never wrapped here.
class CourseVector {
 public:
  CourseVector() = default;
  CourseVector(double pan, double tilt) : pan_(pan), tilt_(tilt) {}

  static const CourseVector& zero();

  double pan() const { return pan_; }
  double tilt() const { return tilt_; }

  CourseVector plus(const CourseVector& other) const { return {pan_ + other.pan_, tilt_ + other.tilt_}; }
  CourseVector minus(const CourseVector& other) const { return {pan_ - other.pan_, tilt_ - other.tilt_}; }
  CourseVector times(double factor) const { return {pan_ * factor, tilt_ * factor}; }
  double length() const;
  // Divided by its length; a vector of length exactly 0 gives the zero vector, a NaN length gives NaNs.
  CourseVector normalized() const;

  bool operator==(const CourseVector& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  double pan_ = 0.0;
  double tilt_ = 0.0;
};

inline std::ostream& operator<<(std::ostream& out, const CoursePoint& point) {
  return out << point.toString();
}
inline std::ostream& operator<<(std::ostream& out, const CourseVector& vector) {
  return out << vector.toString();
}

}  // namespace tavo::geometry
