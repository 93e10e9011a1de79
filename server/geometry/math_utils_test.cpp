/*
 * Pins down angle wrapping, the projections, the picture test and the signed fields. The
 * projection tests send points out to camera angles and back again, and the field tests run each
 * table row in both directions. Values that should come out exactly use exact comparison, the rest
 * a tolerance or a few units in the last place. Most cases sit on an edge: the seam, the picture
 * border, NaN or the sign bit.
 */
#include "geometry/math_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "geometry/angle.h"

namespace tavo::geometry {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kSixteenNine = 1.7777777777777777;

TEST(AngleTest, WrapKeepsTheSignOfTheRemainderAndBothSeamEnds) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {0, 0},
      {kPi, kPi},
      {-kPi, -kPi},
      {kTwoPi, 0},
      {3.5, 3.5 - kTwoPi},
      {-3.5, -3.5 + kTwoPi},
      {7.0, std::fmod(7.0, kTwoPi)},
      {-0.0, -0.0},
      {13.0, std::fmod(13.0, kTwoPi)},
  };
  for (const auto& c : cases) EXPECT_EQ(wrapAngle(c.in), c.out) << c.in;
  // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign of a zero remainder needs its own check.
  EXPECT_TRUE(std::signbit(wrapAngle(-kTwoPi)));
  EXPECT_TRUE(std::isnan(wrapAngle(kNan)));
  EXPECT_TRUE(std::isnan(wrapAngle(std::numeric_limits<double>::infinity())));
}

TEST(MathUtilsTest, FramePointsAndPositionsAreInverse) {
  const PTZPosition current(0.4, -0.1, 1.0);
  PTZPosition centre = MathUtils::framePointToAbsolute(Point(0.5, 0.5), current, kSixteenNine);
  // The centre gives offsets of exactly zero, so even the bitwise equality of PTZPosition holds.
  EXPECT_EQ(centre, current);

  PTZPosition rightEdge = MathUtils::framePointToAbsolute(Point(1, 0.5), current, kSixteenNine);
  // The right edge lies half the field of view from the centre: 0.4 + 0.5.
  EXPECT_DOUBLE_EQ(rightEdge.pan(), 0.9);
  EXPECT_DOUBLE_EQ(rightEdge.tilt(), -0.1);
  EXPECT_EQ(rightEdge.fov(), 1.0);
  Point back = MathUtils::absoluteToFramePoint(rightEdge, current, kSixteenNine);
  EXPECT_DOUBLE_EQ(back.getX(), 1);
  EXPECT_DOUBLE_EQ(back.getY(), 0.5);

  // the top edge lies half the vertical angle up
  PTZPosition top = MathUtils::framePointToAbsolute(Point(0.5, 0), current, kSixteenNine);
  EXPECT_DOUBLE_EQ(top.tilt(), -0.1 + MathUtils::verticalHalfAngle(1.0, kSixteenNine));

  // The last point lies outside the picture; neither projection clamps, so it must come back
  // unchanged too.
  for (const Point& p : {Point(0.1, 0.9), Point(0.73, 0.2), Point(-0.3, 1.4)}) {
    Point roundTrip = MathUtils::absoluteToFramePoint(MathUtils::framePointToAbsolute(p, current, kSixteenNine),
                                                      current, kSixteenNine);
    EXPECT_NEAR(roundTrip.getX(), p.getX(), 1e-12);
    EXPECT_NEAR(roundTrip.getY(), p.getY(), 1e-12);
  }
}

TEST(MathUtilsTest, ProjectionWrapsAtTheSeam) {
  // a point 0.5 rad right of centre, seen from pan 3.0
  const PTZPosition current(3.0, 0, 1.0);
  // Works out to 1, the right edge, since half the field of view is also 0.5.
  const double x = std::tan(0.5) / (2 * std::tan(0.5)) + 0.5;
  PTZPosition seen = MathUtils::framePointToAbsolute(Point(x, 0.5), current, kSixteenNine);
  EXPECT_NEAR(seen.pan(), 3.5 - kTwoPi, 1e-12);  // about -2.78
  Point back = MathUtils::absoluteToFramePoint(seen, current, kSixteenNine);
  EXPECT_NEAR(back.getX(), x, 1e-12);
}

TEST(MathUtilsTest, FrameContainsPoint) {
  struct Case {
    PTZPosition camera, position;
    bool inside;
  };
  // With pan 3.1 and a field of view of 0.4 the picture runs from 2.9 over the seam to about
  // -2.98, so 2.89 and -2.9 fall just outside on either side. The position's own field of view
  // plays no part and stays 0.
  const Case cases[] = {
      {{3.1, 0, 0.4}, {-3.1, 0, 0}, true},  // the picture straddles the seam
      {{3.1, 0, 0.4}, {2.89, 0, 0}, false},    {{3.1, 0, 0.4}, {-2.9, 0, 0}, false},
      {{0, 0, 1.0}, {0, 0.29, 0}, true},                                             // vertical half-angle about 0.298
      {{0, 0, 1.0}, {0, 0.30, 0}, false},      {{0, 0, 1.0}, {0.5, 0, 0}, true},     // the edge itself
      {{0, 0, 1.0}, {0.5000001, 0, 0}, false}, {{0, 0, 1.0}, {kTwoPi, 0, 0}, true},  // one turn round is the same pan
      {{0, 0, 1.0}, {kNan, 0, 0}, false},      {{0, 0, 1.0}, {0, kNan, 0}, false},
      {{0, 0, kNan}, {0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MathUtils::frameContainsPoint(c.camera, c.position, kSixteenNine), c.inside) << c.position;
  }
}

TEST(MathUtilsTest, SignedFields) {
  struct Case {
    std::int32_t value, mask, field;
  };
  // The rows include both ends of the 16-bit range: 32767 fills all bits below the sign bit, and
  // -32768 is the sign bit alone.
  const Case cases[] = {
      {-5, 0xFFFF, 0xFFFB},   {5, 0xFFFF, 5},           {-1, 0xFFFF, 0xFFFF}, {0, 0xFFFF, 0},
      {32767, 0xFFFF, 32767}, {-32768, 0xFFFF, 0x8000}, {-1, 0xFF, 0xFF},     {-2, 0xFFFFF, 0xFFFFE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MathUtils::maskSigned(c.value, c.mask), c.field) << c.value;
    EXPECT_EQ(MathUtils::fromSigned(c.field, c.mask), c.value) << c.value;
  }
  // bits above the field are ignored when reading; too large a value keeps only the field's lower bits
  EXPECT_EQ(MathUtils::fromSigned(0x1FFFB, 0xFFFF), -5);
  EXPECT_EQ(MathUtils::maskSigned(0x12345, 0xFFFF), 0x2345);
  // A mask of -1 spans all 32 bits, and the magnitude of the minimum exists only in unsigned
  // arithmetic.
  EXPECT_EQ(MathUtils::maskSigned(std::numeric_limits<std::int32_t>::min(), -1),
            std::numeric_limits<std::int32_t>::min());
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one list.
  for (auto call : {+[] { MathUtils::maskSigned(3, 0); }, +[] { MathUtils::fromSigned(3, 0); }}) {
    try {
      call();
      // Reached only if the call returned without throwing.
      ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Mask must be non-zero");
    }
  }
}

}  // namespace
}  // namespace tavo::geometry
