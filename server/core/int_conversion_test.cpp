/*
 * Checks the conversions at the values where a plain cast or an added 0.5 would go wrong: NaN,
 * infinities, out-of-range numbers and ties.
 */
#include "core/int_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tavo::core {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

TEST(IntConversionTest, TruncationGoesTowardZeroAndSaturates) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {2.9, 2}, {-2.9, -2}, {kNan, 0}, {3e9, kIntMax}, {-3e9, kIntMin}, {kInfinity, kIntMax}, {-kInfinity, kIntMin},
  };
  for (const auto& c : cases) EXPECT_EQ(truncateToInt(c.value), c.expected) << c.value;
  // 1e19 lies above 2^63, about 9.22e18, so the 64-bit variant has to saturate too.
  EXPECT_EQ(truncateToLong(1e19), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(truncateToLong(kNan), 0);
}

TEST(IntConversionTest, RoundingBreaksTiesUpwardWithoutTheHalfAdditionError) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {2.5, 3},
      {-2.5, -2},
      {-0.5, 0},
      {-0.5000000000000001, -1},
      {0.49999999999999994, 0},
      {static_cast<double>(0.995f * 100.0f), 100},
      {static_cast<double>(0.874f * 100.0f), 87},
      {kNan, 0},
      {1e10, kIntMax},
      {-kInfinity, kIntMin},
  };
  for (const auto& c : cases) EXPECT_EQ(roundToInt(c.value), c.expected) << c.value;
  // This is 2^52 + 1, where neighbouring doubles are 1 apart: adding 0.5 would tie and round to
  // the even 4503599627370498.
  EXPECT_EQ(roundToLong(4503599627370497.0), 4503599627370497);
}

}  // namespace
}  // namespace tavo::core
