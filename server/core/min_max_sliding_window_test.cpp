/*
 * Checks the sliding window against hand-worked cases, a plain scan, NaN input and invalid
 * capacities. Each test builds its own window, so no state passes between them.
 */
#include "core/min_max_sliding_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace tavo::core {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(MinMaxSlidingWindowTest, TracksTheLastValues) {
  struct Case {
    std::vector<double> values;
    double min, max, mean;
  };
  const Case cases[] = {
      {{5, 1, 3, 4}, 1, 4, 8.0 / 3}, {{2, 2, 2, 1}, 1, 2, 5.0 / 3},  // the duplicate 2s leave one by one
      {{1, 2, 2, 2}, 2, 2, 2},       {{7}, 7, 7, 7},
      {{3, 2, 1, 0, -1}, -1, 1, 0},  {{-0.0, 0.0, 0.0}, -0.0, -0.0, 0},
  };
  for (const auto& c : cases) {
    // Capacity 3 makes the first of four values leave: 5, 1, 3, 4 is judged as 1, 3, 4, with mean
    // 8/3.
    MinMaxSlidingWindow window(3);
    for (double value : c.values) window.add(value);
    EXPECT_EQ(window.getMin(), c.min);
    EXPECT_EQ(window.getMax(), c.max);
    EXPECT_DOUBLE_EQ(window.getMean(), c.mean);
  }
}

TEST(MinMaxSlidingWindowTest, AgreesWithAPlainScanOnRandomInput) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> small(0, 5);  // many duplicates
  MinMaxSlidingWindow window(4);
  std::vector<double> all;
  for (int i = 0; i < 500; ++i) {
    all.push_back(small(random));
    window.add(all.back());
    // The last four values, or all of them while fewer have been added, are what the window should
    // hold.
    auto begin = all.size() > 4 ? all.end() - 4 : all.begin();
    double min = *begin, max = *begin;
    for (auto it = begin; it != all.end(); ++it) min = std::min(min, *it), max = std::max(max, *it);
    ASSERT_EQ(window.getMin(), min) << i;
    ASSERT_EQ(window.getMax(), max) << i;
  }
}

TEST(MinMaxSlidingWindowTest, EmptyWindowAnswersNan) {
  MinMaxSlidingWindow window(3);
  EXPECT_TRUE(std::isnan(window.getMax()));
  EXPECT_TRUE(std::isnan(window.getMin()));
  EXPECT_TRUE(std::isnan(window.getMean()));
}

TEST(MinMaxSlidingWindowTest, NanCountsUntilItLeaves) {
  MinMaxSlidingWindow window(2);
  window.add(1);
  window.add(kNan);
  EXPECT_TRUE(std::isnan(window.getMax()));
  EXPECT_TRUE(std::isnan(window.getMin()));
  EXPECT_TRUE(std::isnan(window.getMean()));
  // The window now holds NaN and 3: the 1 has left, but the NaN still counts.
  window.add(3);
  EXPECT_TRUE(std::isnan(window.getMax()));
  // This pushes the NaN out and leaves 3 and 2.
  window.add(2);
  EXPECT_EQ(window.getMax(), 3);
  EXPECT_EQ(window.getMin(), 2);
  EXPECT_EQ(window.getMean(), 2.5);
}

TEST(MinMaxSlidingWindowTest, MeanIsCompensated) {
  MinMaxSlidingWindow window(3);
  // Plain summation would lose both ones, since doubles just above 1e16 are 2 apart and 1e16 + 1
  // rounds back to 1e16 each time.
  for (double value : {1e16, 1.0, 1.0}) window.add(value);
  EXPECT_EQ(window.getMean(), (1e16 + 2.0) / 3);
}

TEST(MinMaxSlidingWindowTest, CapacityBelowOneIsRejected) {
  EXPECT_THROW(MinMaxSlidingWindow(0), std::invalid_argument);
  EXPECT_THROW(MinMaxSlidingWindow(-1), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::core
