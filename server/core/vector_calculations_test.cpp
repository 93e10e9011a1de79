/*
 * Checks the vector arithmetic with small whole numbers whose results are exact in float, so most
 * comparisons need no tolerance. It also holds the tests of AtomicDouble and StringUtils::unquote,
 * which are independent of the vector code.
 */
#include "core/vector_calculations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/atomic_double.h"
#include "core/string_utils.h"

namespace tavo::core {
namespace {

using Vectors = std::vector<std::vector<float>>;

TEST(VectorCalculationsTest, NormalizeInPlace) {
  std::vector<float> v{3, 4};
  std::vector<float>& result = VectorCalculations::normalize(v);
  // Equal addresses show that the argument itself is returned, not a copy.
  EXPECT_EQ(&result, &v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[1], 0.8f);
  std::vector<float> zero{0, 0};
  VectorCalculations::normalize(zero);
  // The length is 0, and 0 / 0 gives NaN.
  EXPECT_TRUE(std::isnan(zero[0]));
}

TEST(VectorCalculationsTest, DotProductAndDistances) {
  EXPECT_EQ(VectorCalculations::dotProduct(std::vector<float>{1, 2, 3}, std::vector<float>{4, 5, 6}), 32);
  EXPECT_THROW(VectorCalculations::dotProduct(std::vector<float>{1}, std::vector<float>{1, 2}), std::invalid_argument);
  // 9 + 16 = 25: the distance stays squared, with no root taken.
  EXPECT_EQ(VectorCalculations::computeL2EmbeddingDistance(std::vector<float>{0, 0}, std::vector<float>{3, 4}), 25);
  // only the elements of the first vector count
  EXPECT_EQ(VectorCalculations::computeL2EmbeddingDistance(std::vector<float>{1}, std::vector<float>{3, 4}), 4);
  EXPECT_THROW(VectorCalculations::computeL2EmbeddingDistance(std::vector<float>{1, 2}, std::vector<float>{1}),
               std::out_of_range);
}

TEST(VectorCalculationsTest, MinimalDistanceSkipsNan) {
  const std::vector<float> a{0, 0};
  // With no candidates the starting value, the largest finite float, comes back.
  EXPECT_EQ(VectorCalculations::computeMinimalL2EmbeddingDistance(a, {}), 3.4028235e38f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The distances are NaN, 25, 2 and NaN. Having NaN both first and last shows that its position
  // does not matter.
  EXPECT_EQ(VectorCalculations::computeMinimalL2EmbeddingDistance(a, Vectors{{nan, 0}, {3, 4}, {1, 1}, {nan, 1}}), 2);
}

TEST(VectorCalculationsTest, MeanVector) {
  EXPECT_EQ(VectorCalculations::computeMeanVector(Vectors{{1, 2}, {3, 6}}), (std::vector<float>{2, 4}));
  // a shorter vector adds to the leading elements only
  EXPECT_EQ(VectorCalculations::computeMeanVector(Vectors{{2, 2}, {4}}), (std::vector<float>{3, 1}));
  // The first vector sets the length, so the longer second one is refused.
  EXPECT_THROW(VectorCalculations::computeMeanVector(Vectors{{1}, {1, 2}}), std::out_of_range);
  EXPECT_THROW(VectorCalculations::computeMeanVector(Vectors{}), std::out_of_range);
}

TEST(AtomicDoubleTest, StoresCanonicalNanAndSaturatesIntegerViews) {
  AtomicDouble value(1.5);
  EXPECT_EQ(value.get(), 1.5);
  value.set(-2.7);
  // Conversion cuts toward zero: -2.7 becomes -2, not -3.
  EXPECT_EQ(value.intValue(), -2);
  EXPECT_EQ(value.longValue(), -2);
  EXPECT_EQ(value.floatValue(), -2.7f);
  // Far outside both integer ranges, where a bare C++ cast would be undefined; the views must
  // clamp to the nearest limit.
  value.set(1e300);
  EXPECT_EQ(value.intValue(), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(value.longValue(), std::numeric_limits<std::int64_t>::max());
  value.set(-1e300);
  EXPECT_EQ(value.intValue(), std::numeric_limits<std::int32_t>::min());
  // The sign bit of this NaN must be gone after storing. The check compares bits because NaN never
  // equals itself.
  value.set(-std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(std::bit_cast<std::uint64_t>(value.get()), 0x7ff8000000000000ULL);
  EXPECT_EQ(value.intValue(), 0);
  EXPECT_EQ(value.longValue(), 0);
}

TEST(StringUtilsTest, UnquoteStripsOneMatchingPair) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Mismatched quotes and a lone quote stay as they are, and only the outer pair goes: "'x'" in
  // double quotes keeps its single ones.
  const Case cases[] = {
      {"'abc'", "abc"}, {"\"abc\"", "abc"}, {"'abc\"", "'abc\""}, {"'", "'"},
      {"", ""},         {"''", ""},         {"abc", "abc"},       {"\"'x'\"", "'x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(StringUtils::unquote(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavo::core
