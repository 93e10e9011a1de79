/*
 * Builds cubic pieces and converts between the parameter t and length along them. Both factories
 * validate their points, then pass four coefficients to the private constructor, which samples the
 * curve into a cumulative length table. arcLengthAt and tAtArcLength read that table in opposite
 * directions, interpolating linearly between entries.
 */
#include "geometry/course_segment.h"

#include <cmath>
#include <stdexcept>

#include "core/java_text.h"
#include "geometry/angle.h"

namespace tavo::geometry {
namespace {

double distance(const CourseVector& from, const CourseVector& to) {
  return to.minus(from).length();
}

// NaN stays NaN.
double clampValue(double value, double low, double high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

}  // namespace

// With a and b zero the position is start + t * (end - start). The finite checks come first
// because NaN would pass both comparisons of the pair check.
CourseSegment CourseSegment::linear(const CourseVector& start, const CourseVector& end) {
  requireFinite(start, "start");
  requireFinite(end, "end");
  requireValidAdjacentPair(start, end, "start and end");
  return CourseSegment(CourseVector::zero(), CourseVector::zero(), end.minus(start), start);
}

CourseSegment CourseSegment::centripetal(std::span<const CourseVector> points, std::int32_t index) {
  // Must precede the index check: size() - 2 is unsigned and would wrap round for fewer than two
  // points.
  if (points.size() < 3) throw std::invalid_argument("A centripetal segment needs at least three control points");
  if (index < 0 || static_cast<std::size_t>(index) > points.size() - 2) {
    throw std::invalid_argument("index must identify a segment between two adjacent control points");
  }
  validateControlPoints(points);
  const auto i = static_cast<std::size_t>(index);
  const CourseVector& p1 = points[i];
  const CourseVector& p2 = points[i + 1];
  // An end of the course has no outer neighbour, so the chord stands in as its tangent. Elsewhere
  // m2 is the same vector the next piece computes as its m1, which keeps the derivative continuous
  // where they meet.
  const CourseVector m1 = i == 0 ? p2.minus(p1) : tangent(points[i - 1], p1, p2);
  const CourseVector m2 = i + 2 == points.size() ? p2.minus(p1) : tangent(p1, p2, points[i + 2]);
  // Solves the cubic for position p1 and derivative m1 at t = 0, and p2 and m2 at t = 1.
  auto a = [&](auto get) { return 2 * get(p1) - 2 * get(p2) + get(m1) + get(m2); };
  auto b = [&](auto get) { return -3 * get(p1) + 3 * get(p2) - 2 * get(m1) - get(m2); };
  auto pan = [](const CourseVector& v) { return v.pan(); };
  auto tilt = [](const CourseVector& v) { return v.tilt(); };
  return CourseSegment(CourseVector(a(pan), a(tilt)), CourseVector(b(pan), b(tilt)), m1, p1);
}

// Knots are spaced by the square root of the distance; the final factor s converts the slope to t
// in [0, 1]. For pans 0, 1 and 5, k1 = 1, k2 = 3 and s = 2, giving (2 + 1 - 5/3) * 2 = 8/3.
// Coinciding neighbours would divide by zero.
CourseVector CourseSegment::tangent(const CourseVector& q0, const CourseVector& q1, const CourseVector& q2) {
  const double k1 = std::sqrt(distance(q0, q1));
  const double k2 = k1 + std::sqrt(distance(q1, q2));
  const double s = k2 - k1;
  auto component = [&](auto get) {
    return ((get(q2) - get(q1)) / s + ((get(q1) - get(q0)) / k1 - (get(q2) - get(q0)) / k2)) * s;
  };
  return {component([](const CourseVector& v) { return v.pan(); }),
          component([](const CourseVector& v) { return v.tilt(); })};
}

// Checks the whole list, whichever piece is wanted, and all coordinates before any pair.
void CourseSegment::validateControlPoints(std::span<const CourseVector> points) {
  for (std::size_t i = 0; i < points.size(); ++i) requireFinite(points[i], "points[" + std::to_string(i) + "]");
  for (std::size_t i = 1; i < points.size(); ++i) {
    requireValidAdjacentPair(points[i - 1], points[i], "adjacent control points");
  }
}

void CourseSegment::requireFinite(const CourseVector& vector, const std::string& name) {
  if (!std::isfinite(vector.pan()) || !std::isfinite(vector.tilt())) {
    throw std::invalid_argument(name + " must contain finite coordinates");
  }
}

void CourseSegment::requireValidAdjacentPair(const CourseVector& first, const CourseVector& second,
                                             const std::string& name) {
  const double dPan = second.pan() - first.pan();
  const double dTilt = second.tilt() - first.tilt();
  if (dPan * dPan + dTilt * dTilt <= 1e-12) throw std::invalid_argument(name + " must be distinct");
  if (std::abs(dPan) > kPi) throw std::invalid_argument(name + " must be pan-unwrapped");
}

CourseSegment::CourseSegment(const CourseVector& a, const CourseVector& b, const CourseVector& c, const CourseVector& d)
    : a_(a), b_(b), c_(c), d_(d) {
  // Finite points can still overflow while the coefficients are computed, so these are checked
  // again before sampling.
  requireFinite(a_, "a");
  requireFinite(b_, "b");
  requireFinite(c_, "c");
  requireFinite(d_, "d");
  // Entry 0 keeps its initial 0. Each later entry adds a straight chord, so a curved piece
  // measures slightly short.
  CourseVector previous = position(0.0);
  for (int i = 1; i <= kSteps; ++i) {
    CourseVector sample = position(static_cast<double>(i) / kSteps);
    arcLengths_[static_cast<std::size_t>(i)] =
        arcLengths_[static_cast<std::size_t>(i - 1)] + distance(previous, sample);
    previous = sample;
  }
}

CourseVector CourseSegment::derivative(double t) const {
  const double t2 = t * t;
  return {3 * a_.pan() * t2 + 2 * b_.pan() * t + c_.pan(), 3 * a_.tilt() * t2 + 2 * b_.tilt() * t + c_.tilt()};
}

double CourseSegment::arcLengthAt(double t) const {
  const double u = clampValue(t, 0.0, 1.0);
  const double x = kSteps * u;
  // Converting NaN to int is undefined, so index 0 is used and x carries the NaN into the result.
  int i = std::isnan(x) ? 0 : static_cast<int>(x);
  // At t = 1, x is 24; staying on interval 23 with a fraction of 1 returns the last entry without
  // reading past the table.
  if (i > kSteps - 1) i = kSteps - 1;
  const auto at = static_cast<std::size_t>(i);
  return arcLengths_[at] + (x - i) * (arcLengths_[at + 1] - arcLengths_[at]);
}

double CourseSegment::tAtArcLength(double length) const {
  const double target = clampValue(length, 0.0, this->length());
  for (std::size_t i = 0; i < static_cast<std::size_t>(kSteps); ++i) {
    // Takes the first interval whose end reaches the target. On a straight piece of length 5, 2.5
    // is entry 12, so i = 11, the fraction is 1 and t = 12/24 = 0.5.
    if (arcLengths_[i + 1] >= target) {
      const double span = arcLengths_[i + 1] - arcLengths_[i];
      const double fraction = span == 0.0 ? 0.0 : (target - arcLengths_[i]) / span;
      return (static_cast<double>(i) + fraction) / kSteps;
    }
  }
  return 1.0;  // NaN
}

std::string CourseSegment::toString() const {
  return core::RecordText("CourseSegment")
      .add("a", a_)
      .add("b", b_)
      .add("c", c_)
      .add("d", d_)
      .add("length", length())
      .str();
}

}  // namespace tavo::geometry
