#pragma once

#include <cstdint>
#include <vector>

namespace tavo::tracking::sort {

// Minimum-cost assignment of the rows of a rectangular cost matrix (detections, persons) to its columns (tracks,
// identities): the Hungarian method in its cubic form with labels and per-column slack, started from a greedy
// matching on zero reduced costs. Which of several equally cheap assignments it picks decides the ids SORT
// hands out, so every step and tie rule is fixed. One instance solves one problem.
class HungarianAlgorithm {
 public:
  // Copies the matrix, padded with zero rows or columns to a square. Throws std::invalid_argument with
  // "Irregular cost matrix", "Infinite cost" or "NaN cost" for the first offending row and entry.
  explicit HungarianAlgorithm(const std::vector<std::vector<double>>& costMatrix);

  // For each row its column, or -1 for a row left without one (more rows than columns). An empty matrix gives
  // an empty result.
  std::vector<std::int32_t> execute();

 private:
  double* rowOf(std::int32_t worker) { return costs_.data() + static_cast<std::size_t>(worker) * dim_; }
  void reduce();
  void greedyMatch();
  std::int32_t fetchUnmatchedWorker() const;
  void initializePhase(std::int32_t worker);
  std::int32_t leastSlackColumn(double matchedLeast, std::int32_t matchedColumn) const;
  void executePhase();
  void foundAugmentingPath(std::int32_t column);
  void match(std::int32_t worker, std::int32_t column);

  std::int32_t rows_;
  std::int32_t cols_;
  std::int32_t dim_;
  std::vector<double> costs_;  // dim x dim, row-major
  std::vector<double> workerLabels_;
  std::vector<double> columnLabels_;
  std::vector<double> slackByColumn_;
  std::vector<std::int32_t> slackWorkerByColumn_;
  std::vector<std::int32_t> columnOfWorker_;
  std::vector<std::int32_t> workerOfColumn_;
  std::vector<std::int32_t> parentWorkerByColumn_;
  std::vector<std::int32_t> committedWorkers_;  // the phase's tree
  // By column: 1 for a tree column (it takes the label step), infinity for a tree or a free column (kept out
  // of the relaxation or of the least matched slack).
  std::vector<double> treeShare_;
  std::vector<double> treeBarrier_;
  std::vector<double> freeBarrier_;
  std::vector<std::int32_t> freeColumns_;  // ascending, fixed for a phase
};

}  // namespace tavo::tracking::sort
