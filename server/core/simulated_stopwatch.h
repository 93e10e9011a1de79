#pragma once

#include <atomic>
#include <cstdint>

#include "core/stopwatch.h"

namespace tavo::core {

// A virtual clock whose sleep adds the duration to its reading at once, starting from 0. A job that must run
// instantly (the dummy speed calibration) hands one instance to everything that measures or waits in it.
// Belongs to that one job's thread.
class SimulatedStopwatch : public Stopwatch {
 public:
  // Stopwatch
  std::int64_t nanoTime() const override { return virtualNanos_.load(std::memory_order_relaxed); }
  // Never blocks and never looks at interruption; a negative duration moves the reading back. Fails with
  // std::overflow_error, the reading unchanged, when the sum leaves the 64-bit range.
  void sleep(std::chrono::nanoseconds duration) override;

 private:
  // Atomic only so that a stray read from another thread is no data race; the job owns the value.
  std::atomic<std::int64_t> virtualNanos_{0};
};

}  // namespace tavo::core
