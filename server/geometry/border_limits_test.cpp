/*
 * Pins down the behaviour of BorderLimits at its edges: which sides the constructor rejects and
 * with which message, what containment answers on and just outside a border, how far the default
 * window reaches, and how equality treats NaN and signed zero.
 */
#include "geometry/border_limits.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace tavo::geometry {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(BorderLimitsTest, ConstructionChecksRightLeftBeforeTopBottom) {
  struct Case {
    double right, left, top, bottom;
    const char* error;  // nullptr: accepted
  };
  // The fourth row crosses both pairs and expects the right/left message, which fixes the order of
  // the two checks. The first row has both pairs equal, the narrowest window accepted.
  const Case cases[] = {
      {1, 1, 0, 0, nullptr},
      {0, 1, 1, 0, "rightBorder must be greater than leftBorder"},
      {1, 0, 0, 1, "topBorder must be greater than bottomBorder"},
      {0, 1, 0, 1, "rightBorder must be greater than leftBorder"},
      {kNan, 1, kNan, 0, nullptr},
  };
  for (const auto& c : cases) {
    if (c.error == nullptr) {
      EXPECT_NO_THROW(BorderLimits(c.right, c.left, c.top, c.bottom));
      continue;
    }
    try {
      BorderLimits(c.right, c.left, c.top, c.bottom);
      // Reached only when the constructor did not throw, so a missing exception cannot pass
      // unnoticed.
      ADD_FAILURE() << "accepted " << c.error;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

TEST(BorderLimitsTest, WithinLimitsIsInclusiveAndFalseForNan) {
  BorderLimits limits(0.5, -0.5, 0.2, -0.1);
  EXPECT_TRUE(limits.isWithinLimits(-0.5, 0.2));
  EXPECT_TRUE(limits.isWithinLimits(0.5, -0.1));
  EXPECT_TRUE(limits.isWithinLimits(0, 0));
  EXPECT_FALSE(limits.isWithinLimits(0.5000001, 0));
  EXPECT_FALSE(limits.isWithinLimits(0, -0.1000001));
  EXPECT_FALSE(limits.isWithinLimits(kNan, 0));
  EXPECT_FALSE(limits.isWithinLimits(0, kNan));
  // no wrapping: a pan one turn away is outside
  EXPECT_FALSE(limits.isWithinLimits(6.283185307179586, 0));
}

TEST(BorderLimitsTest, DefaultWindowHoldsEveryPositionWithinTwoTurns) {
  BorderLimits limits;
  EXPECT_EQ(limits.rightBorder(), 6.283185307179586);
  EXPECT_EQ(limits.leftBorder(), -6.283185307179586);
  // Tilt runs opposite to pan. Steps of 0.25 from -2pi end near 6.217, short of 2pi, so the far
  // corner gets its own check after the loop.
  for (double pan = -6.283185307179586; pan <= 6.283185307179586; pan += 0.25) {
    EXPECT_TRUE(limits.isWithinLimits(pan, -pan));
  }
  EXPECT_TRUE(limits.isWithinLimits(6.283185307179586, -6.283185307179586));
  EXPECT_FALSE(limits.isWithinLimits(6.3, 0));
}

TEST(BorderLimitsTest, ValueSemantics) {
  EXPECT_EQ(BorderLimits(1, kNan, 1, 0), BorderLimits(1, kNan, 1, 0));
  // The two zeros compare equal under ==, so this holds only because equality goes through
  // core::sameValue.
  EXPECT_NE(BorderLimits(1, 0.0, 1, 0), BorderLimits(1, -0.0, 1, 0));
  EXPECT_EQ(BorderLimits(1, 0, 1, 0).hashCode(), BorderLimits(1, 0, 1, 0).hashCode());
  EXPECT_EQ(BorderLimits(1, -1, 0.5, -0.5).toString(),
            "BorderLimits[rightBorder=1.0, leftBorder=-1.0, topBorder=0.5, bottomBorder=-0.5]");
}

}  // namespace
}  // namespace tavo::geometry
