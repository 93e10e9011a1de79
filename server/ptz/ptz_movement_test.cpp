/*
 * Checks the value semantics of the two movement types: equality by bit pattern, a hash that
 * agrees with it, and a text form with Java-style numbers. The expected hash is recomputed here
 * with a local helper, so a change of formula in the class fails the test.
 */
#include "ptz/ptz_movement.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace tavo::ptz {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PTZMovementTest, EqualityFollowsBitPatternsAndAgreesWithTheHash) {
  struct Case {
    PTZMovement a;
    PTZMovement b;
    bool equal;
  };
  const Case cases[] = {
      {{0.5, -0.25, 1.0}, {0.5, -0.25, 1.0}, true},
      {{0.0, 0.0, 0.0}, {-0.0, 0.0, 0.0}, false},
      {{0.0, 0.0, 0.0}, {0.0, 0.0, -0.0}, false},
      {{kNaN, 0.0, 0.0}, {-kNaN, 0.0, 0.0}, true},  // every NaN is the same value
      {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.30000000000000004}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a << " vs " << c.b;
    // Hashes are compared for equal pairs only, since unequal values may legally collide.
    if (c.equal) {
      EXPECT_EQ(c.a.hashCode(), c.b.hashCode());
    }
  }
}

TEST(PTZMovementTest, HashCombinesTheSpeedsInOrder) {
  // 31 * (31 * h(pan) + h(tilt)) + h(zoom), h(x) = upper ^ lower half of the bits.
  auto h = [](double v) {
    // The narrowing cast keeps the low 32 bits, which after the shift and xor hold upper ^ lower.
    return static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(v) ^ (std::bit_cast<std::uint64_t>(v) >> 32));
  };
  PTZMovement movement(0.5, -1.0, 2.0);
  // The sum is built unsigned because it may wrap, and signed overflow would be undefined.
  auto expected =
      static_cast<std::int32_t>(31u * (31u * static_cast<std::uint32_t>(h(0.5)) + static_cast<std::uint32_t>(h(-1.0))) +
                                static_cast<std::uint32_t>(h(2.0)));
  EXPECT_EQ(movement.hashCode(), expected);
  EXPECT_NE(PTZMovement(1, 2, 3).hashCode(), PTZMovement(3, 2, 1).hashCode());
  EXPECT_EQ(PTMovement(0.5, -1.0).hashCode(),
            static_cast<std::int32_t>(31u * static_cast<std::uint32_t>(h(0.5)) + static_cast<std::uint32_t>(h(-1.0))));
}

TEST(PTZMovementTest, TextFormsNameEverySpeed) {
  EXPECT_EQ(PTZMovement(0.5, 0.0, -1.0).toString(), "PTZMovement[panSpeed=0.5, tiltSpeed=0.0, zoomSpeed=-1.0]");
  // 1e-4 has to switch to exponent form, while 0.1 below stays plain.
  EXPECT_EQ(PTZMovement(kNaN, -0.0, 1e-4).toString(), "PTZMovement[panSpeed=NaN, tiltSpeed=-0.0, zoomSpeed=1.0E-4]");
  EXPECT_EQ(PTMovement(0.1, 2.0).toString(), "PTMovement[panSpeed=0.1, tiltSpeed=2.0]");
  EXPECT_FALSE(PTMovement(0.0, 0.0) == PTMovement(0.0, -0.0));
  EXPECT_TRUE(PTMovement(kNaN, 1.0) == PTMovement(kNaN, 1.0));
}

}  // namespace
}  // namespace tavo::ptz
