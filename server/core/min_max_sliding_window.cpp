/*
 * Keeps the newest values in a ring and, beside it, two deques of candidates whose fronts are the
 * current maximum and minimum. Adding to a full window first retires the oldest value from the
 * ring and from the deques or the NaN count, then appends the new one and drops the candidates it
 * outranks. The mean is summed from the ring on request.
 */
#include "core/min_max_sliding_window.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tavo::core {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

MinMaxSlidingWindow::MinMaxSlidingWindow(std::int32_t capacity) : capacity_(capacity) {
  if (capacity < 1) throw std::invalid_argument("capacity must be at least 1");
  ring_.resize(static_cast<std::size_t>(capacity));
}

void MinMaxSlidingWindow::add(double value) {
  if (count_ == capacity_) {
    const double leaving = ring_.at(static_cast<std::size_t>(oldest_));
    if (std::isnan(leaving)) {
      --nanCount_;
    } else {
      // With 2, 2, 2 held, the oldest leaving pops one 2 and two stay as candidates, because equal
      // values are not dropped on adding.
      if (!maxCandidates_.empty() && maxCandidates_.front() == leaving) maxCandidates_.pop_front();
      if (!minCandidates_.empty() && minCandidates_.front() == leaving) minCandidates_.pop_front();
    }
    oldest_ = (oldest_ + 1) % capacity_;
    --count_;
  }
  ring_.at(static_cast<std::size_t>((oldest_ + count_) % capacity_)) = value;
  ++count_;
  // NaNs stay out of the candidate deques: no comparison orders them, and one would never leave again.
  if (std::isnan(value)) {
    ++nanCount_;
    return;
  }
  while (!maxCandidates_.empty() && value > maxCandidates_.back()) maxCandidates_.pop_back();
  maxCandidates_.push_back(value);
  while (!minCandidates_.empty() && minCandidates_.back() > value) minCandidates_.pop_back();
  minCandidates_.push_back(value);
}

double MinMaxSlidingWindow::getMax() const {
  if (count_ == 0 || nanCount_ > 0) return kNan;
  return maxCandidates_.front();
}

double MinMaxSlidingWindow::getMin() const {
  if (count_ == 0 || nanCount_ > 0) return kNan;
  return minCandidates_.front();
}

double MinMaxSlidingWindow::getMean() const {
  if (count_ == 0) return kNan;
  double sum = 0.0;
  double compensation = 0.0;
  for (std::int32_t i = 0; i < count_; ++i) {
    const double term = ring_.at(static_cast<std::size_t>((oldest_ + i) % capacity_)) - compensation;
    const double next = sum + term;
    // The rounding error of this addition, taken off the next term: 1e16 plus 1 rounds to 1e16 and
    // leaves -1, so a following 1 is added as 2.
    compensation = (next - sum) - term;
    sum = next;
  }
  return sum / count_;
}

}  // namespace tavo::core
