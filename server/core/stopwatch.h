#pragma once

#include <chrono>
#include <cstdint>

namespace tavo::core {

// The server's one clock for measuring and waiting: monotonic nanosecond readings, elapsed time and sleep.
// Timestamps, time-outs and pauses everywhere are its readings; tests hand in a simulated or virtual clock.
// Holds no state, so any number of instances read the same time line; callable from any thread.
class Stopwatch {
 public:
  virtual ~Stopwatch() = default;

  // nanoTime() minus `startNanos` (an earlier reading of this clock); negative when the start lies ahead.
  virtual std::chrono::nanoseconds elapsedTime(std::int64_t startNanos) const;

  // Monotonic nanoseconds with an arbitrary origin; only differences mean anything.
  virtual std::int64_t nanoTime() const;

  // Blocks for `duration`; a negative one returns at once. A stop of the calling thread's token (see
  // core/interruption.h) ends the wait with InterruptedError, also when it was requested before the call.
  virtual void sleep(std::chrono::nanoseconds duration);
};

}  // namespace tavo::core
