#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "geometry/course_point.h"

namespace tavo::geometry {

// One cubic piece of a course over the local parameter t in [0, 1], position a*t^3 + b*t^2 + c*t + d, with a
// table of arc lengths at t = i/24 for converting between t and length along the piece. Immutable; pieces have
// identity, not value equality: a SegmentLocation names the very piece of its path.
class CourseSegment {
 public:
  static constexpr int kSteps = 24;

  // A straight piece. Throws std::invalid_argument for non-finite or coinciding ends.
  static CourseSegment linear(const CourseVector& start, const CourseVector& end);

  // The piece from control point `index` to the next one of a centripetal (exponent 1/2) Hermite spline through
  // `points`, which must already be pan-unwrapped. Throws std::invalid_argument for fewer than three points, an
  // index that names no piece, or control points that fail the finite/adjacent-pair checks.
  static CourseSegment centripetal(std::span<const CourseVector> points, std::int32_t index);

  // The tangent at control point q1 between q0 and q2, scaled to the interval towards q2.
  static CourseVector tangent(const CourseVector& q0, const CourseVector& q1, const CourseVector& q2);

  static void validateControlPoints(std::span<const CourseVector> points);
  // Throws std::invalid_argument "<name> must contain finite coordinates".
  static void requireFinite(const CourseVector& vector, const std::string& name);
  // Throws std::invalid_argument "<name> must be distinct" (squared distance at most 1e-12), then
  // "<name> must be pan-unwrapped" (pans more than pi apart).
  static void requireValidAdjacentPair(const CourseVector& first, const CourseVector& second, const std::string& name);

  // Inline: a nearest-point search evaluates it ten times per sub-interval.
  CourseVector position(double t) const {
    const double t2 = t * t;
    const double t3 = t2 * t;
    return {((a_.pan() * t3 + b_.pan() * t2) + c_.pan() * t) + d_.pan(),
            ((a_.tilt() * t3 + b_.tilt() * t2) + c_.tilt() * t) + d_.tilt()};
  }
  CourseVector derivative(double t) const;
  // Length from t = 0 to t (clamped to [0, 1]), interpolated in the table.
  double arcLengthAt(double t) const;
  // The t at which the length along the piece reaches `length` (clamped to [0, length()]); 1.0 for NaN.
  double tAtArcLength(double length) const;

  const CourseVector& a() const { return a_; }
  const CourseVector& b() const { return b_; }
  const CourseVector& c() const { return c_; }
  const CourseVector& d() const { return d_; }
  const std::array<double, kSteps + 1>& arcLengths() const { return arcLengths_; }
  double length() const { return arcLengths_[kSteps]; }

  std::string toString() const;

 private:
  CourseSegment(const CourseVector& a, const CourseVector& b, const CourseVector& c, const CourseVector& d);

  CourseVector a_;
  CourseVector b_;
  CourseVector c_;
  CourseVector d_;
  std::array<double, kSteps + 1> arcLengths_{};
};

}  // namespace tavo::geometry
