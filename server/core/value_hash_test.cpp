/*
 * Pins down equality, ordering and hashing of floating values, including NaN and negative zero,
 * then the integer folding and combining. The hash expectations are literal numbers, so a change
 * to the arithmetic shows up even if it stays self-consistent.
 */
#include "core/value_hash.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavo::core {
namespace {

TEST(ValueHashTest, EqualityByCanonicalBitPattern) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN with a different bit pattern from the quiet one.
  const double otherNan = std::bit_cast<double>(0x7ff0000000000001ULL);
  EXPECT_TRUE(sameValue(nan, otherNan));
  EXPECT_FALSE(sameValue(0.0, -0.0));
  EXPECT_TRUE(sameValue(1.5, 1.5));
  EXPECT_EQ(hashDouble(nan), hashDouble(otherNan));
  EXPECT_TRUE(sameValue(std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()));
}

TEST(ValueHashTest, TotalOrderPutsNegativeZeroLowAndNanHigh) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(compareValues(-0.0, 0.0), -1);
  EXPECT_EQ(compareValues(0.0, -0.0), 1);
  EXPECT_EQ(compareValues(nan, inf), 1);
  EXPECT_EQ(compareValues(-inf, nan), -1);
  EXPECT_EQ(compareValues(nan, nan), 0);
  EXPECT_EQ(compareValues(1.0, 2.0), -1);
}

TEST(ValueHashTest, HashesFoldAndCombineLikeThirtyTwoBitIntegers) {
  EXPECT_EQ(hashDouble(1.0), 1072693248);  // 0x3ff00000_00000000 folded
  EXPECT_EQ(hashDouble(0.0), 0);
  // Only the sign bit is set, and folding moves it to the top of the 32-bit result.
  EXPECT_EQ(hashDouble(-0.0), std::numeric_limits<std::int32_t>::min());
  // Both halves are all ones and cancel out under XOR.
  EXPECT_EQ(hashLong(-1), 0);
  EXPECT_EQ(hashBool(true), 1231);
  EXPECT_EQ(hashBool(false), 1237);
  EXPECT_EQ(hashFloat(1.0f), 0x3f800000);
  EXPECT_EQ(hashCombine(2, 3), 65);
  // wraps instead of overflowing
  EXPECT_EQ(hashCombine(std::numeric_limits<std::int32_t>::max(), 0), 2147483617);
  // 31 times 2^31 leaves 2^31 modulo 2^32, so the minimum maps to itself before 1 is added.
  EXPECT_EQ(hashCombine(std::numeric_limits<std::int32_t>::min(), 1), std::numeric_limits<std::int32_t>::min() + 1);
  EXPECT_EQ(hashOf(std::optional<double>{}), 0);
}

}  // namespace
}  // namespace tavo::core
