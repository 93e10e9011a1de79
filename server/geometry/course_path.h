#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "geometry/course_point.h"
#include "geometry/course_segment.h"

namespace tavo::geometry {

// A piece of a course and the local parameter on it. Names the piece itself (it compares by identity), so it is
// valid only while the path that answered it lives.
class SegmentLocation {
 public:
  SegmentLocation(const CourseSegment& segment, double t) : segment_(&segment), t_(t) {}

  const CourseSegment& segment() const { return *segment_; }
  double t() const { return t_; }

  bool operator==(const SegmentLocation& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  const CourseSegment* segment_;
  double t_;
};

// The nearest point of a course to a query: the point (pan normalised), its progress along the course and its
// squared distance to the query in the unwrapped pan/tilt plane.
class Projection {
 public:
  Projection(const CoursePoint& position, double progress, double distanceSquared)
      : position_(position), progress_(progress), distanceSquared_(distanceSquared) {}

  const CoursePoint& position() const { return position_; }
  double progress() const { return progress_; }
  double distanceSquared() const { return distanceSquared_; }

  bool operator==(const Projection& other) const;
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  CoursePoint position_;
  double progress_;
  double distanceSquared_;
};

// The smooth open path through a course's points that the horse-tracking director follows: one cubic piece per
// pair of neighbours (straight for two points, a centripetal spline otherwise), built in the pan/tilt plane with
// pans unwrapped across the seam, measured by arc length ("progress") from the first point. Immutable.
class CoursePath {
 public:
  // Throws std::invalid_argument "A course needs at least two points and every adjacent pair must differ" when
  // checkAdjacentPointsDistinct fails, and the pieces' own errors for non-finite coordinates.
  explicit CoursePath(std::span<const CoursePoint> points);

  // False for fewer than two points or neighbours whose wrapped pan and tilt differences are at most 1e-6 long.
  // The stored course settings use it to reject a course before it is built.
  static bool checkAdjacentPointsDistinct(std::span<const CoursePoint> points);

  // Each pan after the first moved by whole turns to lie within pi of the pan before it.
  static std::vector<CourseVector> unwrap(std::span<const CoursePoint> points);

  // Golden-section search (8 steps) for the t in [lo, hi] whose position lies nearest to `target`.
  static double minimizeDistance(const CourseSegment& segment, double lo, double hi, const CourseVector& target);

  double totalLength() const { return totalLength_; }

  // Progress outside [0, totalLength] is clamped; answers have their pan normalised.
  CoursePoint positionAt(double progress) const;
  // Unit direction of travel as (pan component, tilt component).
  CoursePoint tangentAt(double progress) const;
  // The course point nearest to `query`, preferring among (nearly) equal distances the one whose progress lies
  // nearest to `hint`; the director passes the progress of its previous answer. Every piece is split into 24
  // sub-intervals, each searched for its nearest point (minimizeDistance), and the candidates are compared in
  // course order; the answer is that of nearestPointByFullScan, but the search starts at the hint and only
  // sub-intervals whose bounding box and chord could hold a winning candidate are searched.
  Projection nearestPoint(const CoursePoint& query, double hint) const;
  // The same answer from searching every sub-interval of every piece; what nearestPoint must agree with.
  Projection nearestPointByFullScan(const CoursePoint& query, double hint) const;
  SegmentLocation locate(double progress) const;

  const std::vector<CourseSegment>& segments() const { return segments_; }
  const std::vector<double>& segmentStarts() const { return segmentStarts_; }

 private:
  // An axis-aligned box in the unwrapped pan/tilt plane, a little larger than the curve it holds.
  struct Bounds {
    double minPan;
    double maxPan;
    double minTilt;
    double maxTilt;

    double squaredDistanceTo(const CourseVector& point) const;
  };
  // A sub-interval's chord and how far its curve strays from it at most: on a sloped or bent stretch a much
  // closer lower bound of the distance to the curve than its box.
  struct Chord {
    CourseVector start;
    CourseVector end;
    double deviation;

    // At most the squared distance from `point` to any position evaluated on the sub-interval.
    double squaredDistanceBelow(const CourseVector& point) const;
  };
  struct Candidate;

  Candidate candidateAt(std::size_t piece, int step, const CourseVector& target) const;
  // The query's pan moved to within pi of the point at the hint.
  CourseVector targetFor(const CoursePoint& query, double hint) const;
  static CourseVector targetAt(const CoursePoint& query, const SegmentLocation& hint);
  Projection fullScan(const CourseVector& target, double hint) const;
  // The greatest distance among the candidates that may decide the answer.
  static double decidingDistanceOf(const std::vector<Candidate>& candidates);
  static Bounds boundsOf(const CourseSegment& segment, double lo, double hi);
  static Chord chordOf(const CourseSegment& segment, double lo, double hi);

  std::vector<CourseSegment> segments_;
  std::vector<double> segmentStarts_;
  double totalLength_ = 0.0;
  // Per piece, and per sub-interval (piece * 24 + step): what lets nearestPoint skip most of the course.
  std::vector<Bounds> pieceBounds_;
  std::vector<Bounds> stepBounds_;
  std::vector<Chord> stepChords_;
};

inline std::ostream& operator<<(std::ostream& out, const Projection& projection) {
  return out << projection.toString();
}

}  // namespace tavo::geometry
