/*
 * Checks a CoursePath from both sides: progress to position, tangent and segment, and a query
 * point back to the nearest progress. Progress is length along the course and is clamped to the
 * course's ends, while returned positions have their pan wrapped at the seam. Small courses with
 * answers worked out by hand cover the edge cases, and a randomised case compares the hinted
 * search with a full scan. The last tests fix how the value types compare, hash and print.
 */
#include "geometry/course_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "geometry/angle.h"

namespace tavo::geometry {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Points = std::vector<CoursePoint>;

// Compares pan and tilt separately and does not wrap the difference, so the expected pan must be
// on the same side of the seam as the returned one: -3.0 passes where the equivalent 3.283 would
// fail.
void expectNear(const CoursePoint& actual, const CoursePoint& expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.pan(), expected.pan(), tolerance) << actual;
  EXPECT_NEAR(actual.tilt(), expected.tilt(), tolerance) << actual;
}

TEST(CoursePathTest, StraightCourse) {
  CoursePath path(Points{{0, 0}, {1, 0}});
  ASSERT_EQ(path.segments().size(), 1u);
  EXPECT_DOUBLE_EQ(path.totalLength(), 1.0);
  expectNear(path.positionAt(0.25), {0.25, 0});
  // Progress outside 0 to 1 still yields the unit direction of the nearer end, not a zero vector.
  for (double progress : {-1.0, 0.0, 0.5, 1.0, 3.0}) expectNear(path.tangentAt(progress), {1, 0}, 1e-12);
  EXPECT_EQ(path.positionAt(-5), CoursePoint(0, 0));
  expectNear(path.positionAt(7), {1, 0}, 1e-12);
}

TEST(CoursePathTest, NearestPointApproachesButNeverReachesTheEnds) {
  CoursePath path(Points{{0, 0}, {1, 0}});
  Projection start = path.nearestPoint({0, 0}, 0);
  EXPECT_NEAR(start.progress(), 0.000443, 1e-6);
  EXPECT_GT(start.progress(), 0);
  EXPECT_NEAR(start.position().pan(), 0.000443, 1e-6);
  // The course runs along the pan axis from the query itself, so the projection's distance from
  // the query equals its progress.
  EXPECT_NEAR(start.distanceSquared(), start.progress() * start.progress(), 1e-12);

  // The query lies beyond the far end, and the answer stops as far short of 1 as the first one
  // stayed above 0: 1 - 0.000443 = 0.999557.
  Projection end = path.nearestPoint({2, 0.5}, 0);
  EXPECT_NEAR(end.progress(), 0.999557, 1e-6);
  EXPECT_LT(end.progress(), 1);

  // The hint of 0.9 is far from the answer and must not pull it away from 0.3. The query is 0.2
  // off the course, hence a squared distance of 0.04.
  Projection middle = path.nearestPoint({0.3, 0.2}, 0.9);
  EXPECT_NEAR(middle.progress(), 0.3, 1e-3);
  EXPECT_NEAR(middle.distanceSquared(), 0.04, 1e-6);
}

// From 3.0 to -3.0 the short way crosses the seam: -3.0 becomes -3.0 + 2 pi = 3.2832, so the
// course is about 0.2832 long instead of 6.
TEST(CoursePathTest, CourseAcrossThePanSeamIsUnwrapped) {
  const Points points{{3.0, 0}, {-3.0, 0}};
  std::vector<CourseVector> unwrapped = CoursePath::unwrap(points);
  EXPECT_EQ(unwrapped[0], CourseVector(3.0, 0));
  EXPECT_NEAR(unwrapped[1].pan(), 3.2831853071795862, 1e-12);

  CoursePath path(points);
  EXPECT_NEAR(path.totalLength(), kTwoPi - 6, 1e-12);
  expectNear(path.positionAt(path.totalLength()), {-3.0, 0});
  // Progress 0.2 is pan 3.2 in the unwrapped plane, past pi, so it comes back as 3.2 - 2 pi =
  // -3.083.
  expectNear(path.positionAt(0.2), {3.2 - kTwoPi, 0});
  // a query just past the seam on the other side projects onto the course, not a turn away
  Projection projection = path.nearestPoint({-3.1, 0}, 0);
  EXPECT_NEAR(projection.position().pan(), -3.1, 1e-3);
  // The query pan -3.1 corresponds to 3.1832 unwrapped, which is 0.1832 past the start at 3.0.
  EXPECT_NEAR(projection.progress(), (kTwoPi - 3.1) - 3.0, 1e-3);
  EXPECT_LT(projection.distanceSquared(), 1e-6);
}

TEST(CoursePathTest, CurvedCoursePassesThroughItsControlPoints) {
  const Points points{{0, 0}, {0.5, 0.2}, {1.0, 0.0}, {1.2, -0.4}, {3.0, 0.1}, {-3.0, 0.2}};
  CoursePath path(points);
  ASSERT_EQ(path.segments().size(), points.size() - 1);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    expectNear(path.positionAt(path.segmentStarts()[i]), points[i]);
    // A progress exactly on a boundary belongs to the segment that begins there, at t = 0, not to
    // the end of the one before. Comparing addresses proves it is the path's own segment and not
    // an equal copy.
    SegmentLocation location = path.locate(path.segmentStarts()[i]);
    EXPECT_EQ(&location.segment(), &path.segments()[i]);
    EXPECT_EQ(location.t(), 0.0);
  }
  expectNear(path.positionAt(path.totalLength()), points.back());
  // the direction is continuous across an interior control point
  const double joint = path.segmentStarts()[2];
  CoursePoint before = path.tangentAt(joint - 1e-9);
  CoursePoint after = path.tangentAt(joint);
  EXPECT_NEAR(before.pan(), after.pan(), 1e-6);
  EXPECT_NEAR(before.tilt(), after.tilt(), 1e-6);
  // Tangents are normalised, so the continuity checked above concerns direction and says nothing
  // about speed in t.
  EXPECT_NEAR(std::hypot(after.pan(), after.tilt()), 1.0, 1e-12);
  // a point on the course projects onto itself
  const CoursePoint onCourse = path.positionAt(1.1);
  Projection projection = path.nearestPoint(onCourse, 1.0);
  EXPECT_NEAR(projection.progress(), 1.1, 1e-3);
  EXPECT_LT(projection.distanceSquared(), 1e-6);
}

// The first and last points coincide, so a query there is equally near to progress 0 and to the
// full length, and only the hint can decide. A hint of 100, beyond the course, still selects the
// end.
TEST(CoursePathTest, ClosedCourseTieGoesToTheProgressNearestTheHint) {
  CoursePath path(Points{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
  EXPECT_NEAR(path.nearestPoint({0, 0}, 0).progress(), 0, 1e-3);
  EXPECT_NEAR(path.nearestPoint({0, 0}, path.totalLength()).progress(), path.totalLength(), 1e-3);
  EXPECT_NEAR(path.nearestPoint({0, 0}, 100).progress(), path.totalLength(), 1e-3);
}

// The search from the hint must give exactly what scanning every sub-interval gives: on straight, curved,
// closed, seam-crossing and mirror-symmetric courses (whose mirrored candidates tie), for queries on, near and
// far from the course and hints anywhere, NaN and out of range included.
TEST(CoursePathTest, NearestPointFromTheHintAgreesWithTheFullScan) {
  const std::vector<Points> courses = {
      {{0, 0}, {1, 0}},
      {{0, 0}, {0.5, 0.2}, {1.0, 0.0}, {1.2, -0.4}, {3.0, 0.1}, {-3.0, 0.2}},
      {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},
      {{-1, 0}, {0, 1}, {1, 0}},
      {{-0.5, 0}, {-0.3, 0.05}, {-0.1, 0}, {0.1, 0.05}, {0.3, 0}, {0.5, 0.05}},
      {{2.9, -0.2}, {3.1, 0.1}, {-3.0, 0.3}, {-2.7, 0.0}},
  };
  // The fixed seed repeats the same draws, so a failing course and query can be reproduced.
  std::mt19937 random(111);
  // The range reaches past pi on both sides, so some queries carry a pan that is not wrapped.
  std::uniform_real_distribution<double> pan(-3.5, 3.5);
  std::uniform_real_distribution<double> tilt(-1.5, 1.5);
  std::uniform_real_distribution<double> nudge(-0.05, 0.05);
  for (std::size_t c = 0; c < courses.size(); ++c) {
    const CoursePath path(courses[c]);
    std::uniform_real_distribution<double> progress(-0.5, path.totalLength() + 0.5);
    // The queries at pan 0 lie on the mirror axis of the course through (-1, 0), (0, 1) and (1,
    // 0), where both halves are equally far away. Hints at either end and NaN exercise the
    // tie-breaking.
    std::vector<std::pair<CoursePoint, double>> queries = {
        {{0, -5}, 0}, {{0, -5}, path.totalLength()}, {{0, 0.5}, kNan}, {courses[c].front(), path.totalLength()}};
    for (int i = 0; i < 400; ++i) {
      const CoursePoint onCourse = path.positionAt(progress(random));
      queries.push_back({{onCourse.pan() + nudge(random), onCourse.tilt() + nudge(random)}, progress(random)});
      queries.push_back({{pan(random), tilt(random)}, progress(random)});
    }
    for (const auto& [query, hint] : queries) {
      // Equality is exact, with no tolerance, so the two searches must agree on the last bit of
      // position, progress and distance. The assertion ends the test at the first mismatch.
      ASSERT_EQ(path.nearestPoint(query, hint), path.nearestPointByFullScan(query, hint))
          << "course " << c << ", query " << query << ", hint " << hint;
    }
  }
  const CoursePath path(courses[1]);
  // A NaN query can be compared this way because projections holding NaN in the same places count
  // as equal.
  EXPECT_EQ(path.nearestPoint({kNan, 0}, 1.0), path.nearestPointByFullScan({kNan, 0}, 1.0));
}

TEST(CoursePathTest, ConstructionErrors) {
  struct Case {
    Points points;
    const char* message;
  };
  const char* kAdjacent = "A course needs at least two points and every adjacent pair must differ";
  // Two-point courses report bad coordinates as start or end, since they use the linear piece;
  // longer ones name the index of the first bad point.
  const Case cases[] = {
      {{}, kAdjacent},
      {{{0, 0}}, kAdjacent},
      {{{0, 0}, {kTwoPi, 0.0000005}}, kAdjacent},  // one turn round and within 1e-6
      {{{0, 0}, {1, 0}, {1, 0}}, kAdjacent},
      {{{0, kNan}, {1, 0}}, "start must contain finite coordinates"},
      {{{0, 0}, {1, kNan}}, "end must contain finite coordinates"},
      // the infinite pan unwraps to NaN for that point and every later one
      {{{0, 0}, {kInf, 0}, {1, 1}}, "points[1] must contain finite coordinates"},
      {{{0, 0}, {1, 0}, {2, kInf}}, "points[2] must contain finite coordinates"},
  };
  for (const auto& c : cases) {
    try {
      CoursePath path(c.points);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted, expected " << c.message;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
  // A gap of 1e-5 squares to 1e-10, above the 1e-12 limit.
  EXPECT_TRUE(CoursePath::checkAdjacentPointsDistinct(Points{{0, 0}, {0, 1e-5}}));
  // NaN passes this check, which leaves it to the later finite check to give the more precise
  // message.
  EXPECT_TRUE(CoursePath::checkAdjacentPointsDistinct(Points{{0, kNan}, {0, 0}}));
  // Only neighbours are compared; a course may return to its starting point, as closed courses do.
  EXPECT_TRUE(CoursePath::checkAdjacentPointsDistinct(Points{{0, 0}, {1, 0}, {0, 0}}));
}

TEST(CoursePathTest, LocateAndNanProgress) {
  CoursePath path(Points{{0, 0}, {1, 0}, {1, 1}});
  // NaN progress resolves to the very start of the course.
  SegmentLocation nan = path.locate(kNan);
  EXPECT_EQ(&nan.segment(), &path.segments().front());
  EXPECT_EQ(nan.t(), 0.0);
  EXPECT_EQ(path.locate(-1), SegmentLocation(path.segments().front(), 0.0));
  SegmentLocation end = path.locate(1e9);
  EXPECT_EQ(&end.segment(), &path.segments().back());
  EXPECT_NEAR(end.t(), 1.0, 1e-12);
  // Both locations have t = 0, so the segment alone makes them unequal.
  EXPECT_NE(path.locate(-1), SegmentLocation(path.segments().back(), 0.0));
}

TEST(CourseValuesTest, EqualityHashAndText) {
  // Equality follows Java's Double.equals, the reverse of the C++ operator in both cases: NaN
  // equals NaN whatever its sign, and 0.0 differs from -0.0.
  EXPECT_EQ(CoursePoint(kNan, 1), CoursePoint(-kNan, 1));
  EXPECT_NE(CoursePoint(0.0, 1), CoursePoint(-0.0, 1));
  EXPECT_EQ(CoursePoint(0.5, -0.25).toString(), "CoursePoint[pan=0.5, tilt=-0.25]");
  EXPECT_EQ(CourseVector(1, 2).toString(), "CourseVector[pan=1.0, tilt=2.0]");
  EXPECT_EQ(CourseVector(1, 2).hashCode(), CoursePoint(1, 2).hashCode());
  EXPECT_EQ(Projection(CoursePoint(0, 1), 0.5, 1e-4).toString(),
            "Projection[position=CoursePoint[pan=0.0, tilt=1.0], progress=0.5, distanceSquared=1.0E-4]");
  EXPECT_EQ(Projection(CoursePoint(kNan, 1), kNan, 0), Projection(CoursePoint(kNan, 1), kNan, 0));
}

TEST(CourseValuesTest, Normalized) {
  EXPECT_EQ(CourseVector(0, 0).normalized(), CourseVector(0, 0));
  const CourseVector unit = CourseVector(3, 4).normalized();
  EXPECT_DOUBLE_EQ(unit.pan(), 0.6);
  EXPECT_DOUBLE_EQ(unit.tilt(), 0.8);
  EXPECT_TRUE(std::isnan(CourseVector(kNan, 1).normalized().tilt()));
}

}  // namespace
}  // namespace tavo::geometry
