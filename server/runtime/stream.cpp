/*
 * Builds the interval source, in which each subscription schedules its own fixed-rate task and
 * cancels it on teardown.
 */
#include "runtime/stream.h"

namespace tavo::runtime {

Stream<std::int64_t> interval(ScheduledExecutor& timer, std::chrono::nanoseconds period,
                              std::chrono::nanoseconds initialDelay) {
  if (period <= std::chrono::nanoseconds::zero()) throw std::invalid_argument("The period must be positive");
  return Stream<std::int64_t>([&timer, period, initialDelay](const SinkPtr<std::int64_t>& sink) {
    // Made per subscription, so each one counts from 0; the task's closure keeps the counter
    // alive.
    auto ticks = std::make_shared<std::atomic<std::int64_t>>(0);
    auto task = timer.scheduleAtFixedRate([sink, ticks] { sink->next(ticks->fetch_add(1)); }, initialDelay, period);
    sink->subscription()->addTeardown([task] { task->cancel(false); });
  });
}

}  // namespace tavo::runtime
