#pragma once

#include <algorithm>
#include <cstdint>

#include "core/stopwatch.h"

namespace tavo::testing {

// One axis of a simulated camera for the speed calibrations' tests: a raw range with end stops, a rate in raw
// units per second per speed step, and a sense (+1: a positive step raises the raw value). Position moves
// arrive at once; a drive runs from the moment it was commanded, read in integer arithmetic from the clock, so
// a calibrator sharing a SimulatedStopwatch measures exact formulas. Not thread-safe: the owner locks.
class SimulatedAxis {
 public:
  struct Options {
    std::int32_t min = -2000;
    std::int32_t max = 2000;
    std::int64_t ratePerStep = 100;
    int sense = 1;
  };

  SimulatedAxis(Options options, const core::Stopwatch& clock, std::int32_t position = 0)
      : options_(options), clock_(&clock), start_(clamped(position)) {}

  // Arrives at once and stops a drive.
  void moveTo(std::int32_t position) {
    start_ = clamped(position);
    step_ = 0;
  }
  // A signed speed step from now; 0 stands where it is.
  void drive(std::int32_t step) {
    start_ = position();
    step_ = step;
    since_ = clock_->nanoTime();
  }
  std::int32_t position() const {
    if (step_ == 0) return start_;
    auto travelled = options_.sense * options_.ratePerStep * step_ * (clock_->nanoTime() - since_) / 1'000'000'000;
    return clamped(start_ + travelled);
  }
  const Options& options() const { return options_; }

 private:
  std::int32_t clamped(std::int64_t value) const {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, options_.min, options_.max));
  }

  Options options_;
  const core::Stopwatch* clock_;
  std::int32_t start_;
  std::int32_t step_ = 0;
  std::int64_t since_ = 0;
};

}  // namespace tavo::testing
