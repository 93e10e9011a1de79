/*
 * Pins the behaviour of the interpolation table and of the array helpers in ArrayUtils. The table
 * tests build small tables and read them in both directions, inside and beyond their ends, then
 * check which inputs the constructor refuses. The helper tests go through monotony checks,
 * reversal and the two nearest-entry searches with tables of cases, edge cases included.
 */
#include "core/linear_interpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/array_utils.h"

namespace tavo::core {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Gives the constructor's message, or an empty string when the table is accepted. Only
// std::invalid_argument is caught, so an exception of another type fails the calling test.
std::string errorOf(const std::vector<double>& x, const std::vector<double>& y) {
  try {
    LinearInterpolator interpolator(x, y);
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "";
}

TEST(LinearInterpolatorTest, ForwardAndInverseClampAtTheEnds) {
  LinearInterpolator table(std::vector<double>{0, 10}, std::vector<double>{100, 200});
  struct Case {
    double in, forward;
  };
  for (const Case& c : {Case{5, 150}, Case{-3, 100}, Case{12, 200}, Case{0, 100}, Case{10, 200}, Case{2.5, 125}}) {
    EXPECT_DOUBLE_EQ(table.forward(c.in), c.forward) << c.in;
  }
  EXPECT_DOUBLE_EQ(table.inverse(150), 5);
  EXPECT_DOUBLE_EQ(table.inverse(50), 0);
  EXPECT_DOUBLE_EQ(table.inverse(1e9), 10);
}

TEST(LinearInterpolatorTest, DecreasingTableReadsBothWays) {
  // raw zoom to field of view
  LinearInterpolator zoom(std::vector<double>{1365, 2730, 4095}, std::vector<double>{1.04, 0.36, 0.04});
  // 0.2 lies halfway between 0.36 and 0.04, so the raw value is halfway between 2730 and 4095,
  // which is 3412.5.
  const double raw = zoom.inverse(0.2);
  EXPECT_GT(raw, 2730);
  EXPECT_LT(raw, 4095);
  EXPECT_DOUBLE_EQ(raw, 2730 + (0.2 - 0.36) / (0.04 - 0.36) * 1365);
  // With y decreasing, a value above the largest y clamps to the first x, and one below the
  // smallest y to the last.
  EXPECT_EQ(zoom.inverse(2.0), 1365);
  EXPECT_EQ(zoom.inverse(0.0), 4095);
  EXPECT_DOUBLE_EQ(zoom.forward(2047.5), 0.7);
  EXPECT_DOUBLE_EQ(zoom.inverse(zoom.forward(3000)), 3000);
}

TEST(LinearInterpolatorTest, CopiesTheCallersArrays) {
  std::vector<double> x{0, 1}, y{0, 2};
  LinearInterpolator table(x, y);
  // A table that only referred to the caller's arrays would now read forward(1) as -0.05 instead
  // of 2.
  x[1] = 100;
  y[1] = -5;
  EXPECT_EQ(table.forward(1), 2);
}

TEST(LinearInterpolatorTest, RejectsTablesThatAreNotMonotonic) {
  EXPECT_EQ(errorOf({0, 1, 1}, {0, 1, 2}), "x must be monotonically increasing or decreasing.");
  EXPECT_EQ(errorOf({0, 1}, {0, 1, 2}), "x and y must have the same length.");
  // Both arrays are too short here, and the message names x, so x is reported ahead of y.
  EXPECT_EQ(errorOf({1}, {1}), "x must be monotonically increasing or decreasing.");
  EXPECT_EQ(errorOf({}, {}), "x must be monotonically increasing or decreasing.");
  EXPECT_EQ(errorOf({0, 1, 2}, {0, 2, 1}), "y must be monotonically increasing or decreasing.");
  EXPECT_EQ(errorOf({0, 1, 2}, {2, 1, 0}), "");
}

TEST(ArrayUtilsTest, CheckMonotonyUsesTheTotalOrder) {
  struct Case {
    std::vector<double> values;
    int expected;
  };
  // 1 means strictly increasing, -1 strictly decreasing and 0 neither, which includes arrays of
  // fewer than two values. In the total order -0.0 comes before 0.0, and NaN comes after 1 and
  // equals itself; plain < would find no order in those pairs.
  const Case cases[] = {
      {{1, 2, 3}, 1}, {{3, 2, 1}, -1},  {{1, 3, 2}, 0},    {{1, 1}, 0},    {{1}, 0},
      {{}, 0},        {{-0.0, 0.0}, 1}, {{0.0, -0.0}, -1}, {{1, kNan}, 1}, {{kNan, kNan}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ArrayUtils::checkMonotony(c.values), c.expected);
  EXPECT_EQ(ArrayUtils::reverse(std::vector<double>{1, 2, 3}), (std::vector<double>{3, 2, 1}));
  EXPECT_TRUE(ArrayUtils::reverse(std::vector<double>{}).empty());
}

TEST(ArrayUtilsTest, ClosestTupleBracketsTheValue) {
  using Pair = ArrayUtils::IndexPair;
  const std::vector<double> up{1, 2, 3, 4, 5};
  const std::vector<double> down{5, 4, 3, 2, 1};
  struct Case {
    double value;
    const std::vector<double>* values;
    bool increasing;
    Pair expected;
  };
  // A value beyond an end gives that end's index twice. An exact hit inside the array closes its
  // pair, so 3 gives {1, 2}, while a hit on the first element opens it, so 1 gives {0, 1}.
  const Case cases[] = {
      {0, &up, true, {0, 0}},    {9, &up, true, {4, 4}},      {2.5, &up, true, {1, 2}},    {3, &up, true, {1, 2}},
      {1, &up, true, {0, 1}},    {5, &up, true, {3, 4}},      {4.5, &down, false, {0, 1}}, {9, &down, false, {0, 0}},
      {0, &down, false, {4, 4}}, {1.5, &down, false, {3, 4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ArrayUtils::binarySearchClosestTuple(c.value, *c.values, c.increasing), c.expected) << c.value;
  }
  EXPECT_EQ(ArrayUtils::binarySearchClosestTuple(7, std::vector<double>{7}, true), Pair(0, 0));
  // In a two-element array a hit on the first element gives one index twice, so callers can't
  // count on two distinct indexes even for values within the array.
  EXPECT_EQ(ArrayUtils::binarySearchClosestTuple(7, std::vector<double>{7, 8}, true), Pair(0, 0));
  try {
    ArrayUtils::binarySearchClosestTuple(5, std::vector<double>{}, true);
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Array must not be empty.");
  }
  EXPECT_EQ(Pair(1, 2).toString(), "Tuple[first=1, second=2]");
}

TEST(ArrayUtilsTest, ClosestIndexPrefersTheLaterOnATie) {
  const std::vector<double> values{1, 2, 3};
  // 2.5 is equally far from index 1 and index 2, and the later one wins.
  EXPECT_EQ(ArrayUtils::binarySearchClosest(2.5, values), 2);
  EXPECT_EQ(ArrayUtils::binarySearchClosest(2.4, values), 1);
  EXPECT_EQ(ArrayUtils::binarySearchClosest(-1, values), 0);
  EXPECT_EQ(ArrayUtils::binarySearchClosest(10, values), 2);
}

}  // namespace
}  // namespace tavo::core
