#include "tracking/sort/hungarian_algorithm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace tavo::tracking::sort {
namespace {

using Matrix = std::vector<std::vector<double>>;
using Assignment = std::vector<std::int32_t>;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

Assignment solve(const Matrix& costs) {
  return HungarianAlgorithm(costs).execute();
}

double totalCost(const Matrix& costs, const Assignment& assignment) {
  double total = 0;
  for (std::size_t row = 0; row < assignment.size(); ++row) {
    if (assignment[row] >= 0) total += costs[row][assignment[row]];
  }
  return total;
}

// The cheapest total over every way to give min(rows, cols) rows distinct columns.
double bruteForceMinimum(const Matrix& costs) {
  const std::size_t rows = costs.size();
  const std::size_t cols = costs.front().size();
  const std::size_t dim = std::max(rows, cols);
  std::vector<std::size_t> columnOfRow(dim);
  std::iota(columnOfRow.begin(), columnOfRow.end(), 0);
  double best = kInfinity;
  do {
    double total = 0;
    for (std::size_t row = 0; row < rows; ++row) {
      if (columnOfRow[row] < cols) total += costs[row][columnOfRow[row]];
    }
    best = std::min(best, total);
  } while (std::next_permutation(columnOfRow.begin(), columnOfRow.end()));
  return best;
}

TEST(HungarianAlgorithmTest, AssignmentsOfSmallMatrices) {
  struct Case {
    const char* name;
    Matrix costs;
    Assignment expected;
  };
  const Case cases[] = {
      {"one cell, negative", {{-5}}, {0}},
      {"cheaper total wins over the cheapest cell", {{1, 2}, {2, 4}}, {1, 0}},
      {"equal costs: the diagonal", {{3, 3, 3}, {3, 3, 3}, {3, 3, 3}}, {0, 1, 2}},
      {"more rows than columns", {{1, 5}, {5, 1}, {2, 2}}, {0, 1, -1}},
      {"more columns than rows", {{4, 1, 3}, {2, 0, 5}}, {2, 1}},  // ties with {1, 0}: the phases decide
      {"rows without columns", {{}, {}, {}}, {-1, -1, -1}},
      {"no rows", {}, {}},
      {"SORT costs with a conflict", {{-0.36, -0.18}, {-0.30, 0.0}}, {1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(solve(c.costs), c.expected) << c.name;
}

TEST(HungarianAlgorithmTest, RejectsBadMatricesInRowThenColumnOrder) {
  struct Case {
    const char* name;
    Matrix costs;
    const char* error;
  };
  const Case cases[] = {
      {"short row", {{1, 2}, {1}}, "Irregular cost matrix"},
      {"long row", {{1, 2}, {1, 2, 3}}, "Irregular cost matrix"},
      {"plus infinity", {{1, kInfinity}}, "Infinite cost"},
      {"minus infinity", {{-kInfinity, 1}}, "Infinite cost"},
      {"NaN", {{1, kNan}}, "NaN cost"},
      {"NaN before infinity in the row", {{kNan, kInfinity}}, "NaN cost"},
      {"an earlier row decides", {{1, kInfinity}, {kNan}}, "Infinite cost"},
      {"length before entries", {{1, 2}, {kNan}}, "Irregular cost matrix"},
  };
  for (const auto& c : cases) {
    try {
      HungarianAlgorithm solver(c.costs);
      ADD_FAILURE() << c.name << " accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.error) << c.name;
    }
  }
}

TEST(HungarianAlgorithmTest, MatchesBruteForceOnRandomMatricesAndLeavesThemUnchanged) {
  std::mt19937 random(20261219);
  std::uniform_int_distribution<int> sizes(1, 6);
  std::uniform_int_distribution<int> values(-20, 20);
  for (int round = 0; round < 300; ++round) {
    const int rows = sizes(random);
    const int cols = sizes(random);
    Matrix costs(rows, std::vector<double>(cols));
    // Few distinct values, so that ties are common.
    for (auto& row : costs) {
      for (double& cost : row) cost = values(random) / 4;
    }
    const Matrix original = costs;
    const Assignment assignment = solve(costs);
    ASSERT_EQ(costs, original);
    ASSERT_EQ(assignment.size(), static_cast<std::size_t>(rows));

    std::set<std::int32_t> used;
    for (std::int32_t column : assignment) {
      if (column == -1) continue;
      ASSERT_LT(column, cols);
      ASSERT_TRUE(used.insert(column).second) << "column given twice";
    }
    ASSERT_EQ(used.size(), static_cast<std::size_t>(std::min(rows, cols)));
    ASSERT_EQ(totalCost(costs, assignment), bruteForceMinimum(costs)) << rows << "x" << cols << " round " << round;
  }
}

}  // namespace
}  // namespace tavo::tracking::sort
