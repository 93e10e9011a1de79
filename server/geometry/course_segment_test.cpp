/*
 * Tests single pieces without a path: length conversion on a straight piece, joins between curved
 * pieces, and the exact text of each rejection. The straight piece is a 3-4-5 triangle, so its
 * lengths can be checked by hand.
 */
#include "geometry/course_segment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace tavo::geometry {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Returns an empty string if nothing is thrown, so a missing rejection shows up as a text
// mismatch. Other exception types pass through and fail the test.
std::string errorOf(auto call) {
  try {
    call();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "";
}

TEST(CourseSegmentTest, StraightPieceIsMeasuredByArcLength) {
  CourseSegment piece = CourseSegment::linear({1, 1}, {4, 5});
  EXPECT_EQ(piece.a(), CourseVector::zero());
  EXPECT_EQ(piece.c(), CourseVector(3, 4));
  EXPECT_DOUBLE_EQ(piece.length(), 5);
  EXPECT_EQ(piece.arcLengths().front(), 0);
  EXPECT_DOUBLE_EQ(piece.arcLengthAt(0.5), 2.5);
  EXPECT_DOUBLE_EQ(piece.arcLengthAt(2.0), piece.length());
  EXPECT_EQ(piece.arcLengthAt(-1), 0);
  // The two conversions treat NaN differently: this one passes it on, while tAtArcLength answers
  // 1.0.
  EXPECT_TRUE(std::isnan(piece.arcLengthAt(kNan)));
  EXPECT_DOUBLE_EQ(piece.tAtArcLength(2.5), 0.5);
  EXPECT_EQ(piece.tAtArcLength(-3), 0);
  EXPECT_EQ(piece.tAtArcLength(99), 1.0);
  EXPECT_EQ(piece.tAtArcLength(kNan), 1.0);
  EXPECT_EQ(piece.derivative(0.3), CourseVector(3, 4));
}

TEST(CourseSegmentTest, CurvedPieceMeetsItsEndsAndSharesTangents) {
  const std::vector<CourseVector> points{{0, 0}, {1, 1}, {2, 0}, {4, 0.5}};
  for (std::int32_t i = 0; i < 3; ++i) {
    CourseSegment piece = CourseSegment::centripetal(points, i);
    // Exact, because at t = 0 every term but d vanishes; at t = 1 four terms are summed, so the
    // end needs a tolerance.
    EXPECT_EQ(piece.position(0), points[static_cast<std::size_t>(i)]);
    const CourseVector end = piece.position(1);
    EXPECT_NEAR(end.pan(), points[static_cast<std::size_t>(i) + 1].pan(), 1e-12);
    EXPECT_NEAR(end.tilt(), points[static_cast<std::size_t>(i) + 1].tilt(), 1e-12);
    // A curve cannot be shorter than the chord between its ends; the margin only absorbs rounding.
    EXPECT_GT(piece.length(), (end.minus(piece.position(0))).length() - 1e-12);
  }
  // the end tangent of one piece is the start tangent of the next
  const CourseVector leaving = CourseSegment::centripetal(points, 0).derivative(1);
  const CourseVector entering = CourseSegment::centripetal(points, 1).derivative(0);
  EXPECT_NEAR(leaving.pan(), entering.pan(), 1e-12);
  EXPECT_NEAR(leaving.tilt(), entering.tilt(), 1e-12);
  // first and last pieces start and end on the chord
  EXPECT_EQ(CourseSegment::centripetal(points, 0).derivative(0), CourseVector(1, 1));
  // The coefficient c is the derivative at t = 0, here the tangent at the interior point where the
  // last piece begins.
  EXPECT_EQ(CourseSegment::centripetal(points, 2).c(), CourseSegment::tangent(points[1], points[2], points[3]));
}

TEST(CourseSegmentTest, FactoryAndPairErrors) {
  const std::vector<CourseVector> two{{0, 0}, {1, 0}};
  const std::vector<CourseVector> three{{0, 0}, {1, 0}, {2, 0}};
  EXPECT_EQ(errorOf([&] { CourseSegment::centripetal(two, 0); }),
            "A centripetal segment needs at least three control points");
  // Three points form pieces 0 and 1, so these are the nearest invalid indices on either side.
  for (std::int32_t index : {-1, 2}) {
    EXPECT_EQ(errorOf([&] { CourseSegment::centripetal(three, index); }),
              "index must identify a segment between two adjacent control points");
  }
  // The repeated point belongs to the first pair although piece 1 is requested, which shows that
  // the whole list is validated.
  EXPECT_EQ(errorOf([&] {
              CourseSegment::centripetal(std::vector<CourseVector>{{0, 0}, {0, 0}, {1, 0}}, 1);
            }),
            "adjacent control points must be distinct");
  EXPECT_EQ(errorOf([&] {
              CourseSegment::centripetal(std::vector<CourseVector>{{0, 0}, {4, 0}, {5, 0}}, 1);
            }),
            "adjacent control points must be pan-unwrapped");
  // The squared distance is 2 * 2.5e-13 = 5e-13, under the 1e-12 limit although the points differ.
  EXPECT_EQ(errorOf([&] { CourseSegment::linear({0, 0}, {5e-7, 5e-7}); }), "start and end must be distinct");
  // The pans are 4 apart, more than pi.
  EXPECT_EQ(errorOf([&] { CourseSegment::linear({-2, 0}, {2, 0}); }), "start and end must be pan-unwrapped");
  EXPECT_EQ(errorOf([&] {
              CourseSegment::linear({0, std::numeric_limits<double>::infinity()}, {1, 0});
            }),
            "start must contain finite coordinates");
  EXPECT_EQ(errorOf([&] { CourseSegment::requireFinite({kNan, 0}, "x"); }), "x must contain finite coordinates");
}

}  // namespace
}  // namespace tavo::geometry
