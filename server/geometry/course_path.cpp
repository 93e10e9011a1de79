#include "geometry/course_path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/java_text.h"
#include "core/value_hash.h"
#include "geometry/angle.h"

namespace tavo::geometry {
namespace {

constexpr double kGoldenRatioStep = 0.3819660112501051;  // (3 - sqrt(5)) / 2
constexpr int kGoldenSectionIterations = 8;
constexpr double kTieTolerance = 1e-10;
// Candidates within this of each other may decide the answer together; above the tolerance, with room for the
// rounding of the distances.
constexpr double kDecidingGap = 2 * kTieTolerance;
// How much larger than its curve a sub-interval's box is, for the rounding of the positions evaluated in it.
constexpr double kBoundsMargin = 1e-9;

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

// Whether a scan in course order replaces `best` by the later `candidate`: nearer by more than the tolerance, or
// within it and nearer the hint (the hint as given, not clamped). Among exact ties the earlier one stays.
bool replaces(const Projection& best, const Projection& candidate, double hint) {
  const double improvement = best.distanceSquared() - candidate.distanceSquared();
  const bool nearer = improvement > kTieTolerance;
  const bool tieNearerHint = std::abs(improvement) <= kTieTolerance &&
                             std::abs(candidate.progress() - hint) < std::abs(best.progress() - hint);
  return nearer || tieNearerHint;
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

  pieceBounds_.reserve(segments_.size());
  stepBounds_.reserve(segments_.size() * CourseSegment::kSteps);
  stepChords_.reserve(segments_.size() * CourseSegment::kSteps);
  for (const CourseSegment& segment : segments_) {
    Bounds piece = boundsOf(segment, 0.0, 1.0 / CourseSegment::kSteps);
    for (int j = 0; j < CourseSegment::kSteps; ++j) {
      const Bounds step = boundsOf(segment, static_cast<double>(j) / CourseSegment::kSteps,
                                   static_cast<double>(j + 1) / CourseSegment::kSteps);
      piece.minPan = std::min(piece.minPan, step.minPan);
      piece.maxPan = std::max(piece.maxPan, step.maxPan);
      piece.minTilt = std::min(piece.minTilt, step.minTilt);
      piece.maxTilt = std::max(piece.maxTilt, step.maxTilt);
      stepBounds_.push_back(step);
      stepChords_.push_back(chordOf(segment, static_cast<double>(j) / CourseSegment::kSteps,
                                    static_cast<double>(j + 1) / CourseSegment::kSteps));
    }
    pieceBounds_.push_back(piece);
  }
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

struct CoursePath::Candidate {
  std::size_t step;  // piece * kSteps + sub-interval: the order of the scan
  Projection projection;
};

CoursePath::Candidate CoursePath::candidateAt(std::size_t piece, int step, const CourseVector& target) const {
  const CourseSegment& segment = segments_[piece];
  const double t = minimizeDistance(segment, static_cast<double>(step) / CourseSegment::kSteps,
                                    static_cast<double>(step + 1) / CourseSegment::kSteps, target);
  const double progress = segmentStarts_[piece] + segment.arcLengthAt(t);
  const CourseVector p = segment.position(t);
  return {piece * CourseSegment::kSteps + static_cast<std::size_t>(step),
          Projection(CoursePoint(wrapAngle(p.pan()), p.tilt()), progress, squaredDistance(p, target))};
}

double CoursePath::decidingDistanceOf(const std::vector<Candidate>& candidates) {
  double least = candidates.front().projection.distanceSquared();
  for (const Candidate& candidate : candidates) least = std::min(least, candidate.projection.distanceSquared());
  // Raised through every candidate within the gap of it, until none is.
  for (bool raised = true; raised;) {
    raised = false;
    for (const Candidate& candidate : candidates) {
      const double distance = candidate.projection.distanceSquared();
      if (distance > least && distance <= least + kDecidingGap) {
        least = distance;
        raised = true;
      }
    }
  }
  return least;
}

CourseVector CoursePath::targetFor(const CoursePoint& query, double hint) const {
  return targetAt(query, locate(clampValue(hint, 0.0, totalLength_)));
}

CourseVector CoursePath::targetAt(const CoursePoint& query, const SegmentLocation& hint) {
  const double referencePan = wrapAngle(hint.segment().position(hint.t()).pan());
  // The query moved by whole turns to lie within pi of the reference, so the search never looks a turn away.
  return {referencePan + wrapAngle(query.pan() - referencePan), query.tilt()};
}

Projection CoursePath::nearestPointByFullScan(const CoursePoint& query, double hint) const {
  return fullScan(targetFor(query, hint), hint);
}

Projection CoursePath::fullScan(const CourseVector& target, double hint) const {
  std::optional<Projection> best;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    for (int j = 0; j < CourseSegment::kSteps; ++j) {
      const Projection candidate = candidateAt(i, j, target).projection;
      if (!best || replaces(*best, candidate, hint)) best = candidate;
    }
  }
  return *best;
}

// The scan keeps its first candidate and lets a later one replace the best when it is nearer by more than the
// tolerance, or about as near and nearer the hint. Candidates farther than every deciding one by more than the
// tolerance never replace one of them and are always replaced by the first that follows; so the scan's answer
// is the same scan over the deciding candidates alone: those reached from the least distance in steps of at most
// kDecidingGap. Only sub-intervals whose box and chord lie within the last of them plus that gap can hold one, and from
// the hint's own candidate on that limit is tight enough to leave most of the course unsearched.
Projection CoursePath::nearestPoint(const CoursePoint& query, double hint) const {
  const SegmentLocation here = locate(clampValue(hint, 0.0, totalLength_));
  const CourseVector target = targetAt(query, here);
  if (!std::isfinite(target.pan()) || !std::isfinite(target.tilt())) return fullScan(target, hint);

  const auto hintPiece = static_cast<std::size_t>(&here.segment() - segments_.data());
  const int hintStep = std::min(CourseSegment::kSteps - 1, static_cast<int>(here.t() * CourseSegment::kSteps));

  // Kept per thread for its capacity: a step of a director makes two of these calls.
  thread_local std::vector<Candidate> found;
  found.clear();
  found.push_back(candidateAt(hintPiece, hintStep, target));
  double deciding = found.front().projection.distanceSquared();
  double limit = deciding + kDecidingGap;
  const auto search = [&](std::size_t piece, int step) {
    const std::size_t index = piece * CourseSegment::kSteps + static_cast<std::size_t>(step);
    if (stepBounds_[index].squaredDistanceTo(target) > limit) return false;
    if (stepChords_[index].squaredDistanceBelow(target) > limit) return false;
    for (const Candidate& candidate : found) {
      if (candidate.step == index) return false;
    }
    found.push_back(candidateAt(piece, step, target));
    deciding = decidingDistanceOf(found);
    const double previous = std::exchange(limit, deciding + kDecidingGap);
    return limit > previous;
  };
  const auto searchPiece = [&](std::size_t piece) {
    if (pieceBounds_[piece].squaredDistanceTo(target) > limit) return false;
    bool grew = false;
    if (piece == hintPiece) {
      for (int distance = 0; distance < CourseSegment::kSteps; ++distance) {
        if (hintStep - distance >= 0) grew |= search(piece, hintStep - distance);
        if (distance > 0 && hintStep + distance < CourseSegment::kSteps) grew |= search(piece, hintStep + distance);
      }
    } else if (piece < hintPiece) {
      for (int step = CourseSegment::kSteps - 1; step >= 0; --step) grew |= search(piece, step);
    } else {
      for (int step = 0; step < CourseSegment::kSteps; ++step) grew |= search(piece, step);
    }
    return grew;
  };
  // Outward from the hint, nearer pieces and sub-intervals first. A limit that grew during a pass may admit
  // sub-intervals skipped earlier in it, so the pass is repeated until the limit only shrank.
  const std::size_t pieces = segments_.size();
  for (bool grew = true; grew;) {
    grew = searchPiece(hintPiece);
    for (std::size_t offset = 1; offset < pieces; ++offset) {
      if (offset <= hintPiece) grew |= searchPiece(hintPiece - offset);
      if (hintPiece + offset < pieces) grew |= searchPiece(hintPiece + offset);
    }
  }

  std::erase_if(found, [&](const Candidate& candidate) { return candidate.projection.distanceSquared() > deciding; });
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.step < b.step; });
  Projection best = found.front().projection;
  for (std::size_t i = 1; i < found.size(); ++i) {
    if (replaces(best, found[i].projection, hint)) best = found[i].projection;
  }
  return best;
}

namespace {

// The distance from `point` to the segment from `start` to `end`.
double distanceToSegment(const CourseVector& point, const CourseVector& start, const CourseVector& end) {
  const double dPan = end.pan() - start.pan();
  const double dTilt = end.tilt() - start.tilt();
  const double lengthSquared = dPan * dPan + dTilt * dTilt;
  double along = 0.0;
  if (lengthSquared > 0.0) {
    along = ((point.pan() - start.pan()) * dPan + (point.tilt() - start.tilt()) * dTilt) / lengthSquared;
    along = std::clamp(along, 0.0, 1.0);
  }
  return std::sqrt(squaredDistance(point, CourseVector(start.pan() + along * dPan, start.tilt() + along * dTilt)));
}

}  // namespace

CoursePath::Chord CoursePath::chordOf(const CourseSegment& segment, double lo, double hi) {
  // The curve lies in the hull of its Bezier control points; no point of the hull is farther from the chord than
  // the farthest control point.
  const double third = (hi - lo) / 3;
  const CourseVector start = segment.position(lo);
  const CourseVector end = segment.position(hi);
  const CourseVector first = start.plus(segment.derivative(lo).times(third));
  const CourseVector second = end.minus(segment.derivative(hi).times(third));
  const double deviation =
      std::max(distanceToSegment(first, start, end), distanceToSegment(second, start, end)) + kBoundsMargin;
  return {start, end, deviation};
}

double CoursePath::Chord::squaredDistanceBelow(const CourseVector& point) const {
  // The rounding of the chord's own distance is far below the margin in the deviation.
  const double below = distanceToSegment(point, start, end) - deviation;
  return below > 0.0 ? below * below : 0.0;
}

CoursePath::Bounds CoursePath::boundsOf(const CourseSegment& segment, double lo, double hi) {
  // The piece over [lo, hi] as a Bezier curve lies inside the hull of its four control points.
  const double third = (hi - lo) / 3;
  const CourseVector start = segment.position(lo);
  const CourseVector end = segment.position(hi);
  const std::array<CourseVector, 4> controls = {start, start.plus(segment.derivative(lo).times(third)),
                                                end.minus(segment.derivative(hi).times(third)), end};
  Bounds bounds{start.pan(), start.pan(), start.tilt(), start.tilt()};
  for (const CourseVector& control : controls) {
    bounds.minPan = std::min(bounds.minPan, control.pan());
    bounds.maxPan = std::max(bounds.maxPan, control.pan());
    bounds.minTilt = std::min(bounds.minTilt, control.tilt());
    bounds.maxTilt = std::max(bounds.maxTilt, control.tilt());
  }
  // Room for the rounding of the positions the search evaluates.
  bounds.minPan -= kBoundsMargin;
  bounds.maxPan += kBoundsMargin;
  bounds.minTilt -= kBoundsMargin;
  bounds.maxTilt += kBoundsMargin;
  return bounds;
}

double CoursePath::Bounds::squaredDistanceTo(const CourseVector& point) const {
  const double dPan = std::max({minPan - point.pan(), 0.0, point.pan() - maxPan});
  const double dTilt = std::max({minTilt - point.tilt(), 0.0, point.tilt() - maxTilt});
  return dPan * dPan + dTilt * dTilt;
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
