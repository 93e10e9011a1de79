#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>

#include "runtime/executor.h"

namespace tavo::runtime::detail {

// One task of a scheduler (real or virtual): its body, its kind of repetition and the state that cancel()
// and the running thread agree on. The scheduler keeps the due time in its own queue.
class ScheduledTask : public TaskHandle {
 public:
  enum class Kind { kOnce, kFixedRate, kFixedDelay };

  ScheduledTask(std::function<void()> body, Kind kind, std::int64_t periodNanos);

  // TaskHandle
  bool cancel(bool interruptIfRunning) override;
  bool isCancelled() const override { return status_.load() == kCancelled; }
  bool isDone() const override {
    int status = status_.load();
    return status == kDone || status == kCancelled;
  }

  // Runs the body once if the task is still scheduled, under the task's stop token. Answers the next due time
  // when the task must run again, or a negative value; `dueNanos` is the time this run was due and `now`
  // reads the scheduler's clock after the run (for fixed delays).
  std::int64_t run(std::int64_t dueNanos, const std::function<std::int64_t()>& now);

  // Requests a stop of a run under way, whatever the task's state; the scheduler's close() uses it.
  void interrupt() { stop_.request_stop(); }

  static constexpr std::int64_t kNoNextRun = -1;

 private:
  enum Status { kScheduled, kRunning, kDone, kCancelled };

  std::atomic<int> status_{kScheduled};
  std::function<void()> body_;
  Kind kind_;
  std::int64_t periodNanos_;
  std::stop_source stop_;
};

// Saturating "now + delay" on 64-bit nanoseconds, so a huge delay means "never" rather than the past.
std::int64_t addSaturated(std::int64_t now, std::int64_t delay);

}  // namespace tavo::runtime::detail
