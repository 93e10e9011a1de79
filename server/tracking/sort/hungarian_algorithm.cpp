#include "tracking/sort/hungarian_algorithm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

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
    for (std::int32_t j = 0; j < cols_; ++j) {
      if (std::isinf(row[j])) throw std::invalid_argument("Infinite cost");
      if (std::isnan(row[j])) throw std::invalid_argument("NaN cost");
      costs_[static_cast<std::size_t>(w) * dim_ + j] = row[j];
    }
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

double HungarianAlgorithm::reducedCost(std::int32_t worker, std::int32_t column) const {
  return costs_[static_cast<std::size_t>(worker) * dim_ + column] - workerLabels_[worker] - columnLabels_[column];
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
  committedWorkers_.assign(1, worker);
  freeColumns_.clear();
  for (std::int32_t j = 0; j < dim_; ++j) {
    slackByColumn_[j] = reducedCost(worker, j);
    slackWorkerByColumn_[j] = worker;
    const bool free = workerOfColumn_[j] == -1;
    if (free) freeColumns_.push_back(j);
    freeBarrier_[j] = free ? kInfinity : 0.0;
  }
}

namespace {

// The least value of a column sequence and its lowest column, kept in four independent lanes so that the
// comparisons of neighbouring columns do not wait for each other.
struct LeastSlack {
  double value[4] = {kInfinity, kInfinity, kInfinity, kInfinity};
  std::int32_t column[4] = {-1, -1, -1, -1};

  void offer(int lane, double slack, std::int32_t j) {
    const bool less = slack < value[lane];
    value[lane] = less ? slack : value[lane];
    column[lane] = less ? j : column[lane];
  }
  // Equal values go to the lower column.
  std::pair<double, std::int32_t> least() const {
    double best = value[0];
    std::int32_t bestColumn = column[0];
    for (int lane = 1; lane < 4; ++lane) {
      if (value[lane] < best ||
          (value[lane] == best && column[lane] != -1 && (bestColumn == -1 || column[lane] < bestColumn))) {
        best = value[lane];
        bestColumn = column[lane];
      }
    }
    return {best, bestColumn};
  }
};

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
  // The first step takes the least slack over the open matched columns here, the next ones in the update pass.
  LeastSlack matched;
  for (std::int32_t j = 0; j < dim_; ++j) {
    if (workerOfColumn_[j] != -1) matched.offer(j & 3, slackByColumn_[j], j);
  }
  auto [matchedLeast, matchedColumn] = matched.least();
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

    // One pass over all columns without a branch: tree columns take the label step (share 1) and stay at an
    // infinite slack (barrier), open ones lower their slacks with it and relax them through the new worker
    // (their own labels do not change with the step), and the next least slack of the matched ones is found
    // (free columns behind a barrier). Adding a zero barrier may turn -0 into +0, which compares the same.
    const double* __restrict costs = rowOf(worker);
    double* __restrict labels = columnLabels_.data();
    double* __restrict slacks = slackByColumn_.data();
    std::int32_t* __restrict slackWorkers = slackWorkerByColumn_.data();
    const double* __restrict shares = treeShare_.data();
    const double* __restrict barriers = treeBarrier_.data();
    const double* __restrict freeBarriers = freeBarrier_.data();
    const double workerLabel = workerLabels_[worker];
    LeastSlack next;
    // Most steps of sparse costs take a zero least slack: they skip the label step altogether.
    const auto pass = [&](auto shifting) {
      const auto update = [&](std::int32_t j, int lane) {
        double label = labels[j];
        double lowered = slacks[j];
        if constexpr (shifting) {
          label -= shares[j] * shift;
          labels[j] = label;
          lowered -= shift;
        }
        const double throughWorker = (costs[j] - workerLabel - label) + barriers[j];
        const bool relaxed = throughWorker < lowered;
        const double slack = relaxed ? throughWorker : lowered;
        slacks[j] = slack;
        // A mask, not a branch: which columns relax follows no pattern.
        const std::int32_t keep = slackWorkers[j];
        slackWorkers[j] = keep ^ ((keep ^ worker) & -static_cast<std::int32_t>(relaxed));
        next.offer(lane, slack + freeBarriers[j], j);
      };
      std::int32_t j = 0;
      for (; j + 4 <= dim_; j += 4) {
        update(j, 0);
        update(j + 1, 1);
        update(j + 2, 2);
        update(j + 3, 3);
      }
      for (; j < dim_; ++j) update(j, j & 3);
    };
    if (shift > 0) {
      pass(std::true_type{});
    } else {
      pass(std::false_type{});
    }
    treeShare_[column] = 1.0;
    std::tie(matchedLeast, matchedColumn) = next.least();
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
