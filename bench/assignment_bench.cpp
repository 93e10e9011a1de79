// The assignment solver against two peers on the same matrices in the same run: a brute force over every
// assignment (square 2 to 8, 3x5 and 5x3) and dlib's max_cost_assignment, a published O(n^3) Hungarian method
// (20, 50, 100, 200 and 100x50; the small ones too for the check). dlib takes a square integer matrix and
// maximises, so its matrices are padded with zeros and negated, outside the timing. Every cost is a whole number
// stored as a double, so all solvers are exact: uniform 0 to 10^6, and SORT-like -0.36 x IoU of random boxes x 10^6
// rounded, mostly zero. Before timing, the totals of all solvers are compared on every matrix.
// Report: microseconds per solve; ours / peer per size and kind.

#include <benchmark/benchmark.h>
#include <dlib/optimization/max_cost_assignment.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

#include "detection/bounding_box.h"
#include "tracking/sort/hungarian_algorithm.h"

namespace {

using Matrix = std::vector<std::vector<double>>;
using tavo::tracking::sort::HungarianAlgorithm;

// Builds one shared, fixed table of cost matrices, proves on it that the solvers reach equal
// totals, then times each solver on that table. The first call to matrixSets, made by the check in
// main, fills the table, so generating and converting matrices stays out of the timings. Each
// timed loop finds its set through the three benchmark arguments rows, cols and kind, and cycles
// through the matrices in it. The argument lists in smallSizes and largeSizes must therefore name
// only triples that matrixSets makes.
constexpr int kMatricesPerSet = 8;
// The values double as the third benchmark argument and the third part of the map key, so the
// report shows 0 or 1 for the kind.
enum Kind { kUniform = 0, kSortLike = 1 };

Matrix uniformMatrix(int rows, int cols, std::mt19937& random) {
  std::uniform_int_distribution<int> cost(0, 1'000'000);
  Matrix matrix(rows, std::vector<double>(cols));
  for (auto& row : matrix) {
    for (double& cell : row) cell = cost(random);
  }
  return matrix;
}

// Sides of 5 to 25 percent of the unit square leave most pairs of boxes without overlap, which is
// where the many zero costs come from.
tavo::detection::BoundingBox randomBox(std::mt19937& random) {
  std::uniform_real_distribution<float> centre(0.0f, 1.0f);
  std::uniform_real_distribution<float> size(0.05f, 0.25f);
  return tavo::detection::BoundingBox::around(centre(random), centre(random), size(random), size(random), 1.0f);
}

Matrix sortLikeMatrix(int rows, int cols, std::mt19937& random) {
  std::vector<tavo::detection::BoundingBox> detections;
  std::vector<tavo::detection::BoundingBox> predictions;
  for (int i = 0; i < rows; ++i) detections.push_back(randomBox(random));
  for (int j = 0; j < cols; ++j) predictions.push_back(randomBox(random));
  Matrix matrix(rows, std::vector<double>(cols));
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      // An overlap of 0.5 gives -180000. Rounding to a whole number lets dlibMatrix cast the cost
      // to long without losing anything.
      matrix[i][j] = std::round(-0.36 * static_cast<double>(detections[i].iou(predictions[j])) * 1e6);
    }
  }
  return matrix;
}

double totalOf(const Matrix& costs, const std::vector<std::int32_t>& assignment) {
  double total = 0;
  for (std::size_t row = 0; row < assignment.size(); ++row) {
    // A negative entry marks a row that got no column, which must happen when there are more rows
    // than columns; it adds nothing to the total.
    if (assignment[row] >= 0) total += costs[row][assignment[row]];
  }
  return total;
}

// Permutes max(rows, cols) column numbers, so the shorter side is always matched completely. For
// 5x3, the five rows share the numbers 0 to 4, and the two rows holding 3 or 4 stay unassigned.
// For 3x5, only the first three entries count, so each assignment is visited twice. The work grows
// with the factorial: 8x8 already takes 40320 passes.
double bruteForce(const Matrix& costs) {
  const std::size_t rows = costs.size();
  const std::size_t cols = costs.front().size();
  std::vector<std::size_t> columnOfRow(std::max(rows, cols));
  // next_permutation stops after the last ordering, so starting from the ascending one is what
  // makes the loop cover them all.
  std::iota(columnOfRow.begin(), columnOfRow.end(), 0);
  double best = INFINITY;
  do {
    double total = 0;
    for (std::size_t row = 0; row < rows; ++row) {
      if (columnOfRow[row] < cols) total += costs[row][columnOfRow[row]];
    }
    best = std::min(best, total);
  } while (std::next_permutation(columnOfRow.begin(), columnOfRow.end()));
  return best;
}

// Negation turns the cheapest assignment into the one with the highest sum. The zero padding can't
// sway the choice: a complete assignment of a padded 5x3 matrix always uses exactly two padded
// cells.
dlib::matrix<long> dlibMatrix(const Matrix& costs) {
  const long rows = static_cast<long>(costs.size());
  const long cols = static_cast<long>(costs.front().size());
  const long dim = std::max(rows, cols);
  dlib::matrix<long> matrix(dim, dim);
  matrix = 0;
  for (long i = 0; i < rows; ++i) {
    for (long j = 0; j < cols; ++j) matrix(i, j) = -static_cast<long>(costs[i][j]);
  }
  return matrix;
}

double dlibTotal(const Matrix& costs, const dlib::matrix<long>& matrix) {
  const std::vector<long> assignment = dlib::max_cost_assignment(matrix);
  double total = 0;
  for (std::size_t row = 0; row < costs.size(); ++row) {
    // A column number past the real ones is padding, so that row counts as unassigned. Padded rows
    // are never visited, because the loop ends at the real row count. The total is summed from the
    // original costs, not the negated ones.
    if (assignment[row] < static_cast<long>(costs.front().size())) total += costs[row][assignment[row]];
  }
  return total;
}

// The two vectors run in parallel: dlibMatrices[i] is the converted form of matrices[i], and the
// check relies on that pairing.
struct MatrixSet {
  std::vector<Matrix> matrices;
  std::vector<dlib::matrix<long>> dlibMatrices;
};

// Every (rows, cols, kind) the benchmarks use, made once with a fixed seed.
std::map<std::tuple<int, int, int>, MatrixSet>& matrixSets() {
  static std::map<std::tuple<int, int, int>, MatrixSet> sets = [] {
    std::map<std::tuple<int, int, int>, MatrixSet> made;
    // All sets draw from this one generator in turn, so reordering or inserting sizes changes the
    // matrices of every set made afterwards.
    std::mt19937 random(20261219);
    std::vector<std::pair<int, int>> sizes = {{3, 5}, {5, 3}, {20, 20}, {50, 50}, {100, 100}, {200, 200}, {100, 50}};
    for (int n = 2; n <= 8; ++n) sizes.emplace_back(n, n);
    for (const auto& [rows, cols] : sizes) {
      for (int kind : {kUniform, kSortLike}) {
        MatrixSet& set = made[{rows, cols, kind}];
        for (int i = 0; i < kMatricesPerSet; ++i) {
          set.matrices.push_back(kind == kUniform ? uniformMatrix(rows, cols, random)
                                                  : sortLikeMatrix(rows, cols, random));
          set.dlibMatrices.push_back(dlibMatrix(set.matrices.back()));
        }
      }
    }
    return made;
  }();
  return sets;
}

// Compares totals rather than assignments, since several assignments can share the lowest total,
// above all in the mostly zero matrices. Exact comparison of doubles holds because the costs are
// whole numbers and the largest sum, 200 times 10^6, is far below 2^53. The run covers 14 sizes, 2
// kinds and 8 matrices each, 224 in all.
bool checkAllSolversAgree() {
  int checked = 0;
  bool agree = true;
  for (const auto& [key, set] : matrixSets()) {
    const auto [rows, cols, kind] = key;
    for (std::size_t i = 0; i < set.matrices.size(); ++i) {
      const Matrix& costs = set.matrices[i];
      const double ours = totalOf(costs, HungarianAlgorithm(costs).execute());
      const double dlib = dlibTotal(costs, set.dlibMatrices[i]);
      const bool small = std::max(rows, cols) <= 8;
      // Above 8 the brute force is not run; its value is set to our own total, so only dlib can
      // disagree there.
      const double brute = small ? bruteForce(costs) : ours;
      if (ours != dlib || ours != brute) {
        std::fprintf(stderr, "assignment check: %dx%d kind %d matrix %zu: ours %.0f, dlib %.0f, brute force %.0f\n",
                     rows, cols, kind, i, ours, dlib, brute);
        // The loop goes on after a mismatch, so one run prints every matrix that differs.
        agree = false;
      }
      ++checked;
    }
  }
  if (agree) std::printf("assignment check: %d matrices, all solvers agree\n", checked);
  return agree;
}

// at() throws for a triple that has no set, so a size added to the benchmarks must be added to
// matrixSets too.
const MatrixSet& setFor(const benchmark::State& state) {
  return matrixSets().at(
      {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2))});
}

void BM_Hungarian(benchmark::State& state) {
  const MatrixSet& set = setFor(state);
  std::size_t next = 0;
  for (auto _ : state) {
    // Constructing the solver from the matrix is part of the measured time, while the conversion
    // for dlib was done beforehand.
    benchmark::DoNotOptimize(HungarianAlgorithm(set.matrices[next]).execute());
    next = (next + 1) % set.matrices.size();
  }
}

void BM_BruteForce(benchmark::State& state) {
  const MatrixSet& set = setFor(state);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bruteForce(set.matrices[next]));
    next = (next + 1) % set.matrices.size();
  }
}

void BM_Dlib(benchmark::State& state) {
  const MatrixSet& set = setFor(state);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dlib::max_cost_assignment(set.dlibMatrices[next]));
    next = (next + 1) % set.dlibMatrices.size();
  }
}

void smallSizes(benchmark::internal::Benchmark* benchmark) {
  for (int kind : {kUniform, kSortLike}) {
    for (int n = 2; n <= 8; ++n) benchmark->Args({n, n, kind});
    benchmark->Args({3, 5, kind})->Args({5, 3, kind});
  }
}

void largeSizes(benchmark::internal::Benchmark* benchmark) {
  for (int kind : {kUniform, kSortLike}) {
    for (int n : {20, 50, 100, 200}) benchmark->Args({n, n, kind});
    benchmark->Args({100, 50, kind});
  }
}

BENCHMARK(BM_Hungarian)->Apply(smallSizes)->Apply(largeSizes)->Unit(benchmark::kMicrosecond);
// Only the small sizes: the factorial growth makes 20x20 and above unreachable.
BENCHMARK(BM_BruteForce)->Apply(smallSizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dlib)->Apply(smallSizes)->Apply(largeSizes)->Unit(benchmark::kMicrosecond);

}  // namespace

// The check comes before any benchmark runs, and a disagreement ends the process with status 1, so
// no timings are reported for solvers that differ.
int main(int argc, char** argv) {
  if (!checkAllSolversAgree()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
