#include "tracking/sort/hungarian_algorithm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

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
      committedWorkers_(dim_, 0) {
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
  columnLabels_ = computeColMinimums();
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
  for (std::int32_t w = 0; w < dim_; ++w) {
    double* row = rowOf(w);
    double min = kInfinity;
    for (std::int32_t j = 0; j < dim_; ++j) min = std::min(min, row[j]);
    for (std::int32_t j = 0; j < dim_; ++j) row[j] -= min;
  }
  const std::vector<double> minimums = computeColMinimums();
  for (std::int32_t w = 0; w < dim_; ++w) {
    double* row = rowOf(w);
    for (std::int32_t j = 0; j < dim_; ++j) row[j] -= minimums[j];
  }
}

std::vector<double> HungarianAlgorithm::computeColMinimums() const {
  std::vector<double> minimums(dim_, kInfinity);
  for (std::int32_t w = 0; w < dim_; ++w) {
    const double* row = costs_.data() + static_cast<std::size_t>(w) * dim_;
    for (std::int32_t j = 0; j < dim_; ++j) {
      if (row[j] < minimums[j]) minimums[j] = row[j];
    }
  }
  return minimums;
}

void HungarianAlgorithm::greedyMatch() {
  for (std::int32_t w = 0; w < dim_; ++w) {
    for (std::int32_t j = 0; j < dim_; ++j) {
      if (columnOfWorker_[w] == -1 && workerOfColumn_[j] == -1 && reducedCost(w, j) == 0.0) match(w, j);
    }
  }
}

std::int32_t HungarianAlgorithm::fetchUnmatchedWorker() const {
  std::int32_t w = 0;
  while (w < dim_ && columnOfWorker_[w] != -1) ++w;
  return w;
}

void HungarianAlgorithm::initializePhase(std::int32_t worker) {
  std::fill(committedWorkers_.begin(), committedWorkers_.end(), 0);
  std::fill(parentWorkerByColumn_.begin(), parentWorkerByColumn_.end(), -1);
  committedWorkers_[worker] = 1;
  for (std::int32_t j = 0; j < dim_; ++j) {
    slackByColumn_[j] = reducedCost(worker, j);
    slackWorkerByColumn_[j] = worker;
  }
}

void HungarianAlgorithm::executePhase() {
  while (true) {
    // Any column of least slack keeps the method exact. Among equal slacks a free column is taken first (the
    // padding columns are free): it ends the phase at once, where a matched one only grows the tree. Sparse
    // costs (SORT's, mostly zero) tie on almost every column, so this decides how long a phase runs.
    std::int32_t minSlackColumn = -1;
    double minSlack = kInfinity;
    bool minSlackFree = false;
    for (std::int32_t j = 0; j < dim_; ++j) {
      if (parentWorkerByColumn_[j] != -1) continue;
      const double slack = slackByColumn_[j];
      if (slack < minSlack || (slack == minSlack && !minSlackFree && workerOfColumn_[j] == -1)) {
        minSlack = slack;
        minSlackColumn = j;
        minSlackFree = workerOfColumn_[j] == -1;
      }
    }
    if (minSlack > 0) updateLabeling(minSlack);
    parentWorkerByColumn_[minSlackColumn] = slackWorkerByColumn_[minSlackColumn];
    if (workerOfColumn_[minSlackColumn] == -1) {
      foundAugmentingPath(minSlackColumn);
      return;
    }
    updateSlackValues(minSlackColumn);
  }
}

void HungarianAlgorithm::updateLabeling(double slack) {
  for (std::int32_t w = 0; w < dim_; ++w) {
    if (committedWorkers_[w]) workerLabels_[w] += slack;
  }
  for (std::int32_t j = 0; j < dim_; ++j) {
    if (parentWorkerByColumn_[j] != -1) {
      columnLabels_[j] -= slack;
    } else {
      slackByColumn_[j] -= slack;
    }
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

void HungarianAlgorithm::updateSlackValues(std::int32_t column) {
  const std::int32_t worker = workerOfColumn_[column];
  committedWorkers_[worker] = 1;
  const double* costs = costs_.data() + static_cast<std::size_t>(worker) * dim_;
  const double workerLabel = workerLabels_[worker];
  for (std::int32_t j = 0; j < dim_; ++j) {
    if (parentWorkerByColumn_[j] != -1) continue;
    const double slack = costs[j] - workerLabel - columnLabels_[j];
    if (slackByColumn_[j] > slack) {
      slackByColumn_[j] = slack;
      slackWorkerByColumn_[j] = worker;
    }
  }
}

void HungarianAlgorithm::match(std::int32_t worker, std::int32_t column) {
  columnOfWorker_[worker] = column;
  workerOfColumn_[column] = worker;
}

}  // namespace tavo::tracking::sort
