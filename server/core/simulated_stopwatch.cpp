/*
 * Advances the virtual clock by adding the requested nanoseconds to its reading instead of
 * waiting.
 */
#include "core/simulated_stopwatch.h"

#include <stdexcept>

namespace tavo::core {

void SimulatedStopwatch::sleep(std::chrono::nanoseconds duration) {
  std::int64_t now = virtualNanos_.load(std::memory_order_relaxed);
  std::int64_t next = 0;
  // Signed overflow is undefined in C++, so the builtin detects it before anything is stored.
  if (__builtin_add_overflow(now, static_cast<std::int64_t>(duration.count()), &next)) {
    throw std::overflow_error("long overflow");
  }
  virtualNanos_.store(next, std::memory_order_relaxed);
}

}  // namespace tavo::core
