#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace tavo::core {

// The last `capacity` numbers with constant-time minimum and maximum and an on-demand mean; position smoothing of
// tracked subjects and the steady-mode test of head tracking use it. Not synchronised.
// A NaN is held like any value and makes minimum, maximum and mean NaN until it has left the window.
class MinMaxSlidingWindow {
 public:
  // Throws std::invalid_argument for a capacity below 1.
  explicit MinMaxSlidingWindow(std::int32_t capacity);

  void add(double value);

  // NaN when empty.
  double getMax() const;
  double getMin() const;
  // Compensated (Kahan) sum over the held values, computed afresh on every call.
  double getMean() const;

  std::int32_t size() const { return count_; }
  std::int32_t capacity() const { return capacity_; }

 private:
  std::int32_t capacity_;
  std::vector<double> ring_;
  std::int32_t oldest_ = 0;
  std::int32_t count_ = 0;
  std::int32_t nanCount_ = 0;
  std::deque<double> maxCandidates_;  // non-increasing from front to back
  std::deque<double> minCandidates_;  // non-decreasing from front to back
};

}  // namespace tavo::core
