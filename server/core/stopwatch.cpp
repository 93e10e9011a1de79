/*
 * Reads the steady clock and sleeps on the calling thread so that a stop request can end the wait
 * early.
 */
#include "core/stopwatch.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/interruption.h"

namespace tavo::core {

std::chrono::nanoseconds Stopwatch::elapsedTime(std::int64_t startNanos) const {
  // Two's-complement wrap like the readings' own arithmetic, never undefined behaviour.
  auto difference = static_cast<std::uint64_t>(nanoTime()) - static_cast<std::uint64_t>(startNanos);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(difference));
}

std::int64_t Stopwatch::nanoTime() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Stopwatch::sleep(std::chrono::nanoseconds duration) {
  // This comes before the token check, so a negative duration never throws, while a zero one does
  // after a stop request.
  if (duration < std::chrono::nanoseconds::zero()) return;
  auto token = currentStopToken();
  if (token.stop_requested()) throw InterruptedError("sleep interrupted");
  if (!token.stop_possible()) {
    std::this_thread::sleep_for(duration);
    return;
  }
  std::mutex mutex;
  std::condition_variable_any wakeUp;
  std::unique_lock lock(mutex);
  // The predicate is never true, so spurious wake-ups go back to waiting and only the deadline or
  // a stop ends it.
  wakeUp.wait_until(lock, token, deadlineAfter(duration), [] { return false; });
  if (token.stop_requested()) throw InterruptedError("sleep interrupted");
}

}  // namespace tavo::core
