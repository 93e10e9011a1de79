/*
 * Tests the point type and how blocked axes act on a movement held in a point. Most expectations
 * compare whole points, so they rest on the strict equality that has a test of its own here. A
 * small derived class stands for points that carry extra state.
 */
#include "geometry/point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/value_hash.h"
#include "geometry/blocked_axes.h"

namespace tavo::geometry {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A derived point with state of its own, as trackers have.
class LabelledPoint : public Point {
 public:
  LabelledPoint(double x, double y, int label) : Point(x, y), label_(label) {}

 protected:
  // The base part is compared first, then the label. The static_cast relies on operator== having
  // already found both types identical.
  bool equals(const Point& other) const override {
    return Point::equals(other) && label_ == static_cast<const LabelledPoint&>(other).label_;
  }

 private:
  int label_;
};

TEST(PointTest, ArithmeticReturnsNewPointsAndMultiplyChangesInPlace) {
  Point point(1, 2);
  EXPECT_EQ(point.plus(Point(0.5, -1)), Point(1.5, 1));
  EXPECT_EQ(point.difference(Point(0.5, -1)), Point(0.5, 3));
  EXPECT_EQ(point.multipliedBy(2), Point(2, 4));
  // The three calls above must have left their operand as it was.
  EXPECT_EQ(point, Point(1, 2));
  point.multiply(2);
  EXPECT_EQ(point, Point(2, 4));
  point.setX(-1);
  point.setY(7);
  EXPECT_EQ(point.getX(), -1);
  EXPECT_EQ(point.getY(), 7);
}

TEST(PointTest, DistanceAndLength) {
  EXPECT_EQ(Point(0, 0).distance(Point(3, 4)), 5);
  EXPECT_EQ(Point(3, 4).distance(Point(0, 0)), 5);
  EXPECT_EQ(Point(3, 4).getVectorLength(), 5);
}

TEST(PointTest, ClampLimitsBothAxesAndKeepsNan) {
  Point outside(1.5, -0.2);
  // The integer limit 0 becomes a positive 0.0, which matters because the comparison would tell it
  // from -0.0.
  EXPECT_EQ(outside.clamp(0, 1), Point(1, 0));
  EXPECT_EQ(outside, Point(1.5, -0.2));
  EXPECT_EQ(Point(0.3, 0.7).clamp(0, 1), Point(0.3, 0.7));
  Point clamped = Point(kNan, 2).clamp(0, 1);
  EXPECT_TRUE(std::isnan(clamped.getX()));
  EXPECT_EQ(clamped.getY(), 1);
  EXPECT_EQ(Point(5, -5).clamp(2, 2), Point(2, 2));
  EXPECT_THROW(Point(0, 0).clamp(1, 0), std::invalid_argument);
}

TEST(PointTest, EqualityNeedsTheSameTypeAndBitPattern) {
  EXPECT_EQ(Point(kNan, 0), Point(kNan, 0));
  EXPECT_NE(Point(0.0, 0), Point(-0.0, 0));
  // Checked in both orders, since a type test made on one side only could let a plain point equal
  // a labelled one.
  EXPECT_NE(Point(1, 2), LabelledPoint(1, 2, 7));
  EXPECT_NE(LabelledPoint(1, 2, 7), Point(1, 2));
  EXPECT_EQ(LabelledPoint(1, 2, 7), LabelledPoint(1, 2, 7));
  EXPECT_NE(LabelledPoint(1, 2, 7), LabelledPoint(1, 2, 8));
  // 1072693248 is 0x3FF00000, the upper half of the bit pattern of 1.0; the lower half is zero.
  EXPECT_EQ(Point(1, 0).hashCode(), core::hashCombine(1072693248, 0));
}

TEST(PointTest, TextFormUsesShortestNumbers) {
  EXPECT_EQ(Point(0.5, 1).toString(), "Point{x=0.5, y=1.0}");
  // The sum of 0.1 and 0.2 is not the double nearest 0.3, so the text has to show all its digits.
  EXPECT_EQ(Point(1e-4, 0.1 + 0.2).toString(), "Point{x=1.0E-4, y=0.30000000000000004}");
}

TEST(BlockedAxesTest, BlockZeroesTheBlockedAxesOfAMovement) {
  struct Case {
    BlockedAxes axes;
    Point expected;
  };
  // A point has no zoom component, so the blocked zoom in the second row changes nothing.
  const Case cases[] = {
      {BlockedAxes(), Point(3, 4)},
      {BlockedAxes(true, false, true), Point(0, 4)},
      {BlockedAxes(false, true, false), Point(3, 0)},
      {BlockedAxes(true, true, false), Point(0, 0)},
  };
  for (const auto& c : cases) {
    // Made anew for each row because block changes its argument in place.
    Point movement(3, 4);
    c.axes.block(movement);
    EXPECT_EQ(movement, c.expected) << c.axes;
  }
}

TEST(BlockedAxesTest, ValueSemantics) {
  EXPECT_EQ(BlockedAxes(), BlockedAxes(false, false, false));
  EXPECT_NE(BlockedAxes(true, false, false), BlockedAxes(false, true, false));
  EXPECT_EQ(BlockedAxes(true, false, true).toString(), "BlockedAxes[pan=true, tilt=false, zoom=true]");
  // Each false flag contributes 1237, folded from pan to zoom with factor 31.
  EXPECT_EQ(BlockedAxes().hashCode(), (1237 * 31 + 1237) * 31 + 1237);
}

}  // namespace
}  // namespace tavo::geometry
