#include "geometry/course_path.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "geometry/angle.h"

namespace tavo::geometry {
namespace {

constexpr double kGoldenRatioStep = 0.3819660112501051;  // (3 - sqrt(5)) / 2
constexpr int kGoldenSectionIterations = 8;
constexpr double kTieTolerance = 1e-10;

// NaN stays NaN.
double clampValue(double value, double low, double high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

double squaredDistance(const CourseVector& a, const CourseVector& b) {
  const double dPan = a.pan() - b.pan();
  const double dTilt = a.tilt() - b.tilt();
  return dPan * dPan + dTilt * dTilt;
}

}  // namespace

bool SegmentLocation::operator==(const SegmentLocation& other) const {
  return segment_ == other.segment_ && core::sameValue(t_, other.t_);
}

std::int32_t SegmentLocation::hashCode() const {
  return core::hashCombine(core::hashLong(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(segment_))),
                           core::hashDouble(t_));
}

std::string SegmentLocation::toString() const {
  return core::RecordText("SegmentLocation").add("segment", *segment_).add("t", t_).str();
}

bool Projection::operator==(const Projection& other) const {
  return position_ == other.position_ && core::sameValue(progress_, other.progress_) &&
         core::sameValue(distanceSquared_, other.distanceSquared_);
}

std::int32_t Projection::hashCode() const {
  return core::hashCombine(core::hashCombine(position_.hashCode(), core::hashDouble(progress_)),
                           core::hashDouble(distanceSquared_));
}

std::string Projection::toString() const {
  return core::RecordText("Projection")
      .add("position", position_)
      .add("progress", progress_)
      .add("distanceSquared", distanceSquared_)
      .str();
}

CoursePath::CoursePath(std::span<const CoursePoint> points) {
  if (!checkAdjacentPointsDistinct(points)) {
    throw std::invalid_argument("A course needs at least two points and every adjacent pair must differ");
  }
  const std::vector<CourseVector> unwrapped = unwrap(points);
  const std::size_t pieces = unwrapped.size() - 1;
  segments_.reserve(pieces);
  segmentStarts_.reserve(pieces);
  double runningTotal = 0.0;
  for (std::size_t i = 0; i < pieces; ++i) {
    segmentStarts_.push_back(runningTotal);
    if (unwrapped.size() == 2) {
      segments_.push_back(CourseSegment::linear(unwrapped.front(), unwrapped.back()));
    } else {
      segments_.push_back(CourseSegment::centripetal(unwrapped, static_cast<std::int32_t>(i)));
    }
    runningTotal += segments_.back().length();
  }
  totalLength_ = runningTotal;
}

bool CoursePath::checkAdjacentPointsDistinct(std::span<const CoursePoint> points) {
  if (points.size() < 2) return false;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const CourseVector difference(wrapAngle(points[i].pan() - points[i - 1].pan()),
                                  points[i].tilt() - points[i - 1].tilt());
    if (difference.length() <= 1e-6) return false;
  }
  return true;
}

std::vector<CourseVector> CoursePath::unwrap(std::span<const CoursePoint> points) {
  std::vector<CourseVector> unwrapped;
  unwrapped.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == 0) {
      unwrapped.emplace_back(points[0].pan(), points[0].tilt());
      continue;
    }
    const double previousPan = unwrapped.back().pan();
    unwrapped.emplace_back(previousPan + wrapAngle(points[i].pan() - previousPan), points[i].tilt());
  }
  return unwrapped;
}

SegmentLocation CoursePath::locate(double progress) const {
  const double s = clampValue(progress, 0.0, totalLength_);
  // From the last piece down, so a progress on a boundary lands at t = 0 of the later piece.
  for (std::size_t i = segments_.size(); i-- > 0;) {
    if (segmentStarts_[i] <= s) return {segments_[i], segments_[i].tAtArcLength(s - segmentStarts_[i])};
  }
  return {segments_.front(), 0.0};  // NaN
}

CoursePoint CoursePath::positionAt(double progress) const {
  const SegmentLocation location = locate(progress);
  const CourseVector position = location.segment().position(location.t());
  return {wrapAngle(position.pan()), position.tilt()};
}

CoursePoint CoursePath::tangentAt(double progress) const {
  const SegmentLocation location = locate(progress);
  const CourseVector direction = location.segment().derivative(location.t()).normalized();
  return {direction.pan(), direction.tilt()};
}

Projection CoursePath::nearestPoint(const CoursePoint& query, double hint) const {
  const CoursePoint reference = positionAt(clampValue(hint, 0.0, totalLength_));
  // The query moved by whole turns to lie within pi of the reference, so the search never looks a turn away.
  const CourseVector target(reference.pan() + wrapAngle(query.pan() - reference.pan()), query.tilt());

  std::optional<Projection> best;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const CourseSegment& segment = segments_[i];
    for (int j = 0; j < CourseSegment::kSteps; ++j) {
      const double t = minimizeDistance(segment, static_cast<double>(j) / CourseSegment::kSteps,
                                        static_cast<double>(j + 1) / CourseSegment::kSteps, target);
      const double progress = segmentStarts_[i] + segment.arcLengthAt(t);
      const CourseVector p = segment.position(t);
      const Projection candidate(CoursePoint(wrapAngle(p.pan()), p.tilt()), progress, squaredDistance(p, target));
      if (!best) {
        best = candidate;
        continue;
      }
      const double improvement = best->distanceSquared() - candidate.distanceSquared();
      const bool nearer = improvement > kTieTolerance;
      const bool tieNearerHint = std::abs(improvement) <= kTieTolerance &&
                                 std::abs(candidate.progress() - hint) < std::abs(best->progress() - hint);
      if (nearer || tieNearerHint) best = candidate;
    }
  }
  return *best;
}

double CoursePath::minimizeDistance(const CourseSegment& segment, double lo, double hi, const CourseVector& target) {
  const auto distance = [&](double t) { return squaredDistance(segment.position(t), target); };
  double x1 = lo + kGoldenRatioStep * (hi - lo);
  double x2 = hi - kGoldenRatioStep * (hi - lo);
  double f1 = distance(x1);
  double f2 = distance(x2);
  // The point kept inside the narrowed bracket is the other one's old point, so its distance is reused.
  for (int i = 0; i < kGoldenSectionIterations; ++i) {
    if (f2 < f1) {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = hi - kGoldenRatioStep * (hi - lo);
      f2 = distance(x2);
    } else {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = lo + kGoldenRatioStep * (hi - lo);
      f1 = distance(x1);
    }
  }
  return (lo + hi) / 2;
}

}  // namespace tavo::geometry
