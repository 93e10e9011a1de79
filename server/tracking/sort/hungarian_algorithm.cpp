#include "tracking/sort/hungarian_algorithm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TAVO_HUNGARIAN_SSE2 1
#endif

namespace tavo::tracking::sort {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

HungarianAlgorithm::HungarianAlgorithm(const std::vector<std::vector<double>>& costMatrix)
    : rows_(static_cast<std::int32_t>(costMatrix.size())),
      cols_(costMatrix.empty() ? 0 : static_cast<std::int32_t>(costMatrix.front().size())),
      dim_(std::max(rows_, cols_)),
      costs_(static_cast<std::size_t>(dim_) * dim_, 0.0),
      workerLabels_(dim_, 0.0),
      columnLabels_(dim_, 0.0),
      slackByColumn_(dim_, 0.0),
      slackWorkerByColumn_(dim_, -1),
      columnOfWorker_(dim_, -1),
      workerOfColumn_(dim_, -1),
      parentWorkerByColumn_(dim_, -1),
      treeShare_(dim_, 0.0),
      treeBarrier_(dim_, 0.0),
      freeBarrier_(dim_, 0.0) {
  for (std::int32_t w = 0; w < rows_; ++w) {
    const std::vector<double>& row = costMatrix[w];
    if (static_cast<std::int32_t>(row.size()) != cols_) throw std::invalid_argument("Irregular cost matrix");
    // A row is checked entry by entry only when it holds a value that is not finite, to name the first one.
    bool finite = true;
    for (const double cost : row) finite &= std::abs(cost) <= std::numeric_limits<double>::max();
    if (!finite) {
      for (const double cost : row) {
        if (std::isinf(cost)) throw std::invalid_argument("Infinite cost");
        if (std::isnan(cost)) throw std::invalid_argument("NaN cost");
      }
    }
    std::copy(row.begin(), row.end(), costs_.begin() + static_cast<std::ptrdiff_t>(w) * dim_);
  }
}

std::vector<std::int32_t> HungarianAlgorithm::execute() {
  reduce();
  // Every column holds a zero after the reduction (x - x is +0), so the column labels start at zero.
  greedyMatch();
  for (std::int32_t w = fetchUnmatchedWorker(); w < dim_; w = fetchUnmatchedWorker()) {
    initializePhase(w);
    executePhase();
  }
  std::vector<std::int32_t> result(columnOfWorker_.begin(), columnOfWorker_.begin() + rows_);
  for (std::int32_t& column : result) {
    if (column >= cols_) column = -1;
  }
  return result;
}

void HungarianAlgorithm::reduce() {
  // Rows first, each column's least value gathered while its rows are reduced.
  std::vector<double> minimums(dim_, kInfinity);
  for (std::int32_t w = 0; w < dim_; ++w) {
    double* row = rowOf(w);
    // Four running minimums, so that neighbouring entries do not wait for each other.
    double lanes[4] = {kInfinity, kInfinity, kInfinity, kInfinity};
    std::int32_t j = 0;
    for (; j + 4 <= dim_; j += 4) {
      for (int lane = 0; lane < 4; ++lane) lanes[lane] = std::min(lanes[lane], row[j + lane]);
    }
    for (; j < dim_; ++j) lanes[0] = std::min(lanes[0], row[j]);
    const double min = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
    for (j = 0; j < dim_; ++j) {
      row[j] -= min;
      minimums[j] = row[j] < minimums[j] ? row[j] : minimums[j];
    }
  }
  for (std::int32_t w = 0; w < dim_; ++w) {
    double* row = rowOf(w);
    for (std::int32_t j = 0; j < dim_; ++j) row[j] -= minimums[j];
  }
}

void HungarianAlgorithm::greedyMatch() {
  // Every label is still zero here, so a reduced cost is the cost itself.
  for (std::int32_t w = 0; w < dim_; ++w) {
    const double* row = rowOf(w);
    for (std::int32_t j = 0; j < dim_; ++j) {
      if (workerOfColumn_[j] == -1 && row[j] == 0.0) {
        match(w, j);
        break;
      }
    }
  }
}

std::int32_t HungarianAlgorithm::fetchUnmatchedWorker() const {
  std::int32_t w = 0;
  while (w < dim_ && columnOfWorker_[w] != -1) ++w;
  return w;
}

void HungarianAlgorithm::initializePhase(std::int32_t worker) {
  std::fill(parentWorkerByColumn_.begin(), parentWorkerByColumn_.end(), -1);
  std::fill(treeShare_.begin(), treeShare_.end(), 0.0);
  std::fill(treeBarrier_.begin(), treeBarrier_.end(), 0.0);
  std::fill(slackWorkerByColumn_.begin(), slackWorkerByColumn_.end(), worker);
  committedWorkers_.assign(1, worker);
  const double* costs = rowOf(worker);
  const double workerLabel = workerLabels_[worker];
  for (std::int32_t j = 0; j < dim_; ++j) {
    slackByColumn_[j] = costs[j] - workerLabel - columnLabels_[j];
    freeBarrier_[j] = workerOfColumn_[j] == -1 ? kInfinity : 0.0;
  }
  freeColumns_.clear();
  for (std::int32_t j = 0; j < dim_; ++j) {
    if (workerOfColumn_[j] == -1) freeColumns_.push_back(j);
  }
}

namespace {

// The lowest column whose slack plus barrier is `least`, or -1 when `least` is infinite.
std::int32_t firstColumnOf(double least, const double* slacks, const double* barriers, std::int32_t count) {
  if (!(least < kInfinity)) return -1;
  std::int32_t j = 0;
#if defined(TAVO_HUNGARIAN_SSE2)
  const __m128d wanted = _mm_set1_pd(least);
  for (; j + 2 <= count; j += 2) {
    const int equal =
        _mm_movemask_pd(_mm_cmpeq_pd(_mm_add_pd(_mm_loadu_pd(slacks + j), _mm_loadu_pd(barriers + j)), wanted));
    if (equal != 0) return j + ((equal & 1) != 0 ? 0 : 1);
  }
#endif
  while (!(slacks[j] + barriers[j] == least)) ++j;
  return j;
}

// The least of slacks[j] + barriers[j] and its lowest column, -1 when every value is infinite. No value is NaN,
// so the order in which they are taken does not change the least.
std::pair<double, std::int32_t> leastColumn(const double* slacks, const double* barriers, std::int32_t count) {
  double least = kInfinity;
  for (std::int32_t j = 0; j < count; ++j) {
    const double value = slacks[j] + barriers[j];
    least = value < least ? value : least;
  }
  return {least, firstColumnOf(least, slacks, barriers, count)};
}

// Relaxes every column's slack through `worker`: the reduced cost through it plus the column's barrier, where
// that is less than the slack, which then names the worker. Returns the least new slack plus its free barrier
// and that value's lowest column, as leastColumn. Which columns relax follows no pattern, so there is no branch;
// two columns at a time where the processor has the instructions (`a < b ? a : b` is their minimum).
std::pair<double, std::int32_t> relaxThrough(std::int32_t worker, const double* __restrict costs, double workerLabel,
                                             const double* __restrict labels, const double* __restrict barriers,
                                             const double* __restrict freeBarriers, double* __restrict slacks,
                                             std::int32_t* __restrict slackWorkers, std::int32_t count) {
  std::int32_t j = 0;
  double least = kInfinity;
#if defined(TAVO_HUNGARIAN_SSE2)
  const __m128d workerLabels = _mm_set1_pd(workerLabel);
  const __m128i workers = _mm_set1_epi32(worker);
  // Two running minimums, so that neighbouring pairs of columns do not wait for each other.
  __m128d leastPairs[2] = {_mm_set1_pd(kInfinity), _mm_set1_pd(kInfinity)};
  const auto relaxPair = [&](std::int32_t at, __m128d& leastPair) {
    const __m128d through =
        _mm_add_pd(_mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(costs + at), workerLabels), _mm_loadu_pd(labels + at)),
                   _mm_loadu_pd(barriers + at));
    const __m128d kept = _mm_loadu_pd(slacks + at);
    const __m128d relaxed = _mm_cmplt_pd(through, kept);
    const __m128d slack = _mm_or_pd(_mm_and_pd(relaxed, through), _mm_andnot_pd(relaxed, kept));
    _mm_storeu_pd(slacks + at, slack);
    leastPair = _mm_min_pd(_mm_add_pd(slack, _mm_loadu_pd(freeBarriers + at)), leastPair);
    // The two 64-bit masks as two 32-bit ones, for the workers.
    const __m128i mask = _mm_shuffle_epi32(_mm_castpd_si128(relaxed), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i keptWorkers = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(slackWorkers + at));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(slackWorkers + at),
                     _mm_or_si128(_mm_and_si128(mask, workers), _mm_andnot_si128(mask, keptWorkers)));
  };
  for (; j + 4 <= count; j += 4) {
    relaxPair(j, leastPairs[0]);
    relaxPair(j + 2, leastPairs[1]);
  }
  for (; j + 2 <= count; j += 2) relaxPair(j, leastPairs[0]);
  const __m128d leastPair = _mm_min_pd(leastPairs[0], leastPairs[1]);
  double lanes[2];
  _mm_storeu_pd(lanes, leastPair);
  least = lanes[1] < lanes[0] ? lanes[1] : lanes[0];
#endif
  for (; j < count; ++j) {
    const double through = (costs[j] - workerLabel - labels[j]) + barriers[j];
    const bool relaxed = through < slacks[j];
    slacks[j] = relaxed ? through : slacks[j];
    slackWorkers[j] = relaxed ? worker : slackWorkers[j];
    const double value = slacks[j] + freeBarriers[j];
    least = value < least ? value : least;
  }
  return {least, firstColumnOf(least, slacks, freeBarriers, count)};
}

}  // namespace

std::int32_t HungarianAlgorithm::leastSlackColumn(double matchedLeast, std::int32_t matchedColumn) const {
  // Any column of least slack keeps the method exact. Among equal slacks a free column is taken first (the
  // padding columns are free): it ends the phase at once, where a matched one only grows the tree. Sparse
  // costs (SORT's, mostly zero) tie on almost every column, so this decides how long a phase runs. Otherwise
  // the lowest index wins. Free columns never join the tree: taking one ends the phase.
  std::int32_t freeColumn = freeColumns_.front();
  double freeLeast = slackByColumn_[freeColumn];
  for (const std::int32_t j : freeColumns_) {
    if (slackByColumn_[j] < freeLeast) {
      freeLeast = slackByColumn_[j];
      freeColumn = j;
    }
  }
  if (matchedColumn == -1 || !(matchedLeast < freeLeast)) return freeColumn;
  return matchedColumn;
}

void HungarianAlgorithm::executePhase() {
  // The first step takes the least slack over the open matched columns here, the next ones after the update pass.
  auto [matchedLeast, matchedColumn] = leastColumn(slackByColumn_.data(), freeBarrier_.data(), dim_);
  while (true) {
    const std::int32_t column = leastSlackColumn(matchedLeast, matchedColumn);
    const double minSlack = slackByColumn_[column];
    // Subtracting zero changes no value, so the label step runs on every step without a branch per column.
    const double shift = minSlack > 0 ? minSlack : 0.0;
    if (minSlack > 0) {
      for (const std::int32_t w : committedWorkers_) workerLabels_[w] += minSlack;
    }
    parentWorkerByColumn_[column] = slackWorkerByColumn_[column];
    if (workerOfColumn_[column] == -1) {
      for (std::int32_t j = 0; j < dim_; ++j) columnLabels_[j] -= treeShare_[j] * shift;
      foundAugmentingPath(column);
      return;
    }
    const std::int32_t worker = workerOfColumn_[column];
    committedWorkers_.push_back(worker);
    // The new tree column keeps its label this step (it was open when the least slack was taken) but is
    // relaxed no more.
    treeBarrier_[column] = kInfinity;
    slackByColumn_[column] = kInfinity;

    // Tree columns take the label step (share 1) and stay at an infinite slack (barrier), open ones lower their
    // slacks with it and relax them through the new worker (their own labels do not change with the step); the
    // same pass finds the next least matched slack (free columns behind a barrier). Adding a zero barrier may
    // turn -0 into +0, which compares the same.
    const double* __restrict costs = rowOf(worker);
    double* __restrict labels = columnLabels_.data();
    double* __restrict slacks = slackByColumn_.data();
    std::int32_t* slackWorkers = slackWorkerByColumn_.data();
    const double* __restrict shares = treeShare_.data();
    const double* __restrict barriers = treeBarrier_.data();
    const double workerLabel = workerLabels_[worker];
    // Most steps of sparse costs take a zero least slack: they skip the label step altogether.
    if (shift > 0) {
      for (std::int32_t j = 0; j < dim_; ++j) {
        labels[j] -= shares[j] * shift;
        slacks[j] -= shift;
      }
    }
    treeShare_[column] = 1.0;
    std::tie(matchedLeast, matchedColumn) =
        relaxThrough(worker, costs, workerLabel, labels, barriers, freeBarrier_.data(), slacks, slackWorkers, dim_);
  }
}

void HungarianAlgorithm::foundAugmentingPath(std::int32_t column) {
  for (std::int32_t j = column; j != -1;) {
    const std::int32_t worker = parentWorkerByColumn_[j];
    const std::int32_t previousColumn = columnOfWorker_[worker];
    match(worker, j);
    j = previousColumn;
  }
}

void HungarianAlgorithm::match(std::int32_t worker, std::int32_t column) {
  columnOfWorker_[worker] = column;
  workerOfColumn_[column] = worker;
}

}  // namespace tavo::tracking::sort
