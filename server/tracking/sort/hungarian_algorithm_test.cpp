#include "tracking/sort/hungarian_algorithm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// The cheapest total by the textbook shortest augmenting path method with potentials, on the matrix padded with
// zeros to a square: a second exact method for sizes a brute force cannot reach.
double referenceMinimum(const Matrix& costs) {
  const std::size_t rows = costs.size();
  const std::size_t cols = costs.front().size();
  const std::size_t n = std::max(rows, cols);
  const auto cost = [&](std::size_t row, std::size_t col) { return row < rows && col < cols ? costs[row][col] : 0.0; };
  // 1-based, index 0 standing for "none".
  std::vector<double> u(n + 1, 0.0), v(n + 1, 0.0);
  std::vector<std::size_t> rowOfColumn(n + 1, 0), way(n + 1, 0);
  for (std::size_t row = 1; row <= n; ++row) {
    rowOfColumn[0] = row;
    std::size_t column = 0;
    std::vector<double> least(n + 1, kInfinity);
    std::vector<bool> used(n + 1, false);
    do {
      used[column] = true;
      const std::size_t current = rowOfColumn[column];
      double delta = kInfinity;
      std::size_t next = 0;
      for (std::size_t j = 1; j <= n; ++j) {
        if (used[j]) continue;
        const double reduced = cost(current - 1, j - 1) - u[current] - v[j];
        if (reduced < least[j]) {
          least[j] = reduced;
          way[j] = column;
        }
        if (least[j] < delta) {
          delta = least[j];
          next = j;
        }
      }
      for (std::size_t j = 0; j <= n; ++j) {
        if (used[j]) {
          u[rowOfColumn[j]] += delta;
          v[j] -= delta;
        } else {
          least[j] -= delta;
        }
      }
      column = next;
    } while (rowOfColumn[column] != 0);
    do {
      const std::size_t previous = way[column];
      rowOfColumn[column] = rowOfColumn[previous];
      column = previous;
    } while (column != 0);
  }
  double total = 0;
  for (std::size_t j = 1; j <= n; ++j) total += cost(rowOfColumn[j] - 1, j - 1);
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

// `least` to `least + sizes - 1` rows, then as many columns, each cost made of one draw: the draws come in the same
// order on every platform, where a distribution's may not.
template <typename CostOf>
Matrix randomMatrix(std::mt19937& random, int least, int sizes, CostOf costOf) {
  const int rows = least + static_cast<int>(random() % sizes);
  const int cols = least + static_cast<int>(random() % sizes);
  Matrix costs(rows, std::vector<double>(cols));
  for (auto& row : costs) {
    for (double& cost : row) cost = costOf(static_cast<std::uint32_t>(random()));
  }
  return costs;
}

// Sizes where the solver's passes run over several blocks of columns and a rest, with many ties: whole-number
// costs, so that both methods are exact.
TEST(HungarianAlgorithmTest, MatchesAReferenceMethodOnLargerMatrices) {
  std::mt19937 random(20261228);
  for (int round = 0; round < 120; ++round) {
    const int spread = round % 3 == 0 ? 3 : round % 3 == 1 ? 40 : 1000000;
    const Matrix costs = randomMatrix(random, 1, 70, [&](std::uint32_t draw) {
      return static_cast<double>(static_cast<int>(draw % spread) - spread / 2);
    });
    ASSERT_EQ(totalCost(costs, solve(costs)), referenceMinimum(costs))
        << costs.size() << "x" << costs.front().size() << " round " << round;
  }
}

// SORT hands out ids by the assignment taken among equally cheap ones, so the choice must not move: a hash of the
// assignments of tie-heavy matrices (mostly zero, or of few values), as the solver has always chosen them.
TEST(HungarianAlgorithmTest, KeepsItsChoiceAmongEquallyCheapAssignments) {
  std::mt19937 random(20261228);
  std::uint64_t hash = 1469598103934665603ull;
  for (int round = 0; round < 60; ++round) {
    const int spread = round % 3 == 0 ? 2 : round % 3 == 1 ? 5 : 1000;
    const Matrix costs = randomMatrix(random, 7, 84, [&](std::uint32_t draw) {
      const int value = static_cast<int>(draw % spread);
      return round % 2 == 0 && value > 1 ? 0.0 : -value;
    });
    for (const std::int32_t column : solve(costs)) {
      hash ^= static_cast<std::uint64_t>(column + 1);
      hash *= 1099511628211ull;
    }
  }
  EXPECT_EQ(hash, 0x469112e41cfcfb5aull);
}

}  // namespace
}  // namespace tavo::tracking::sort
