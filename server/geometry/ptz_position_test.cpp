/*
 * Tests the arithmetic, equality, hash and text of camera positions, above all where bitwise
 * comparison departs from ordinary floating-point comparison: NaN and signed zero.
 */
#include "geometry/ptz_position.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

#include "core/value_hash.h"

namespace tavo::geometry {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(PTZPositionTest, MinusAndMultipliedByWorkOnAllThreeComponents) {
  PTZPosition difference = PTZPosition(0.3, 0.1, 1.0).minus(PTZPosition(0.1, 0.1, 0.5));
  // 0.3 - 0.1 is not exactly the double 0.2, hence the tolerance; the other two differences are
  // exact.
  EXPECT_NEAR(difference.pan(), 0.2, 1e-15);
  EXPECT_EQ(difference.tilt(), 0.0);
  EXPECT_EQ(difference.fov(), 0.5);
  // no wrapping of angles
  EXPECT_DOUBLE_EQ(PTZPosition(3.0, 0, 0).minus(PTZPosition(-3.0, 0, 0)).pan(), 6.0);
  // Halving a double of this size only lowers its exponent, so exact equality holds.
  EXPECT_EQ(PTZPosition(0.2, 0.4, 1.0).multipliedBy(0.5), PTZPosition(0.1, 0.2, 0.5));
}

TEST(PTZPositionTest, EqualityAndHashFollowTheBitPattern) {
  // Negation flips the sign bit of the NaN, yet both must count as one value.
  EXPECT_EQ(PTZPosition(kNan, 1, 2), PTZPosition(-kNan, 1, 2));
  EXPECT_EQ(PTZPosition(kNan, 1, 2).hashCode(), PTZPosition(-kNan, 1, 2).hashCode());
  EXPECT_NE(PTZPosition(0.0, 0, 0), PTZPosition(-0.0, 0, 0));
  EXPECT_NE(PTZPosition(0.1, 0.2, 0.3), PTZPosition(0.3, 0.2, 0.1));
  // 31 * (31 * hash(pan) + hash(tilt)) + hash(fov), with hash(1.0) = 0x3ff00000
  EXPECT_EQ(PTZPosition(1.0, 0.0, 0.0).hashCode(), core::hashCombine(core::hashCombine(1072693248, 0), 0));
  EXPECT_EQ(PTZPosition(0.0, 0.0, 1.0).hashCode(), 1072693248);

  // Merging the two entries takes equal hashes and equality; ordinary == on NaN would keep both.
  std::unordered_set<PTZPosition, core::HashCode> positions{PTZPosition(kNan, 0, 0), PTZPosition(kNan, 0, 0)};
  EXPECT_EQ(positions.size(), 1u);
}

TEST(PTZPositionTest, TextForm) {
  EXPECT_EQ(PTZPosition(0.1, -0.0, 1.5707963267948966).toString(),
            "PTZPosition[pan=0.1, tilt=-0.0, fov=1.5707963267948966]");
  EXPECT_EQ(PTZPosition().toString(), "PTZPosition[pan=0.0, tilt=0.0, fov=0.0]");
}

}  // namespace
}  // namespace tavo::geometry
