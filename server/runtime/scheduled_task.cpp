/*
 * Runs a task's body and settles, through one atomic status, whether a run, a repetition or a
 * cancellation wins. run() moves the status from scheduled to running and then back to scheduled
 * or on to done, while cancel() can step in at either of the first two.
 */
#include "runtime/scheduled_task.h"

#include <limits>

#include "core/interruption.h"
#include "core/logging.h"
#include "runtime/runtime_logger.h"

namespace tavo::runtime::detail {

ScheduledTask::ScheduledTask(std::function<void()> body, Kind kind, std::int64_t periodNanos)
    : body_(std::move(body)), kind_(kind), periodNanos_(periodNanos) {}

bool ScheduledTask::cancel(bool interruptIfRunning) {
  int status = status_.load();
  while (status == kScheduled || status == kRunning) {
    if (status_.compare_exchange_weak(status, kCancelled)) {
      // A successful exchange leaves the previous status in the variable, which tells whether a
      // run was under way.
      if (status == kScheduled) {
        body_ = nullptr;  // no thread runs it any more; let go of what it captured
      } else if (interruptIfRunning) {
        stop_.request_stop();
      }
      return true;
    }
  }
  return false;
}

std::int64_t ScheduledTask::run(std::int64_t dueNanos, const std::function<std::int64_t()>& now) {
  int expected = kScheduled;
  if (!status_.compare_exchange_strong(expected, kRunning)) return kNoNextRun;
  try {
    core::ScopedStopToken scope(stop_.get_token());
    body_();
  } catch (const core::InterruptedError&) {
    // the run was cancelled with interruption; nothing to report
  } catch (const std::exception& e) {
    runtimeLogger().error("Scheduled task failed: %s", e.what());
  } catch (...) {
    runtimeLogger().error("Scheduled task failed with an unknown error");
  }
  std::int64_t next = kNoNextRun;
  if (kind_ == Kind::kFixedRate) {
    // Counts from the due time, not the end of the run: due at 100 with period 50, a run ending at
    // 220 is next due at 150, hence at once. A fixed delay would give 270.
    next = addSaturated(dueNanos, periodNanos_);
  } else if (kind_ == Kind::kFixedDelay) {
    next = addSaturated(now(), periodNanos_);
  }
  expected = kRunning;
  if (next != kNoNextRun && status_.compare_exchange_strong(expected, kScheduled)) return next;
  // If cancel() won during the run, expected now holds kCancelled and that status stays.
  if (expected == kRunning) status_.compare_exchange_strong(expected, kDone);
  body_ = nullptr;
  return kNoNextRun;
}

std::int64_t addSaturated(std::int64_t now, std::int64_t delay) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(now, delay, &sum)) {
    return delay > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace tavo::runtime::detail
