#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "core/stopwatch.h"
#include "runtime/executor.h"
#include "runtime/scheduled_task.h"

namespace tavo::runtime {

// A scheduled executor on a manual clock, for tests of time-dependent code (directors, automatic cutting,
// reconnect loops) without sleeping. Nothing runs until the test advances the clock; due tasks then run on
// the advancing thread in due order, ties in the order they were scheduled, with the clock set to each due
// time. Tasks may be scheduled from any thread.
class VirtualTimeScheduler : public ScheduledExecutor {
 public:
  explicit VirtualTimeScheduler(std::int64_t startNanos = 0);
  VirtualTimeScheduler(const VirtualTimeScheduler&) = delete;
  VirtualTimeScheduler& operator=(const VirtualTimeScheduler&) = delete;

  // The clock of this scheduler, to hand to the code under test as its Stopwatch. Its sleep on the thread
  // that runs the scheduler's tasks moves virtual time on at once; on any other thread it waits until the
  // test has advanced the clock far enough (or the thread is interrupted).
  core::Stopwatch& clock() { return clock_; }
  std::int64_t nanoTime() const;

  // Runs everything due up to now + `duration`, then leaves the clock there. Answers the number of runs.
  std::size_t advanceBy(std::chrono::nanoseconds duration);
  std::size_t advanceTo(std::int64_t nanos);
  // Runs what is due now (execute()d tasks and zero delays), including what those runs schedule for now.
  std::size_t runDue() { return advanceBy(std::chrono::nanoseconds::zero()); }
  // Pending tasks, cancelled ones not counted.
  std::size_t pendingCount() const;

  // Executor
  void execute(std::function<void()> task) override;
  // ScheduledExecutor
  std::shared_ptr<TaskHandle> schedule(std::function<void()> task, std::chrono::nanoseconds delay) override;
  std::shared_ptr<TaskHandle> scheduleAtFixedRate(std::function<void()> task, std::chrono::nanoseconds initialDelay,
                                                  std::chrono::nanoseconds period) override;
  std::shared_ptr<TaskHandle> scheduleWithFixedDelay(std::function<void()> task, std::chrono::nanoseconds initialDelay,
                                                     std::chrono::nanoseconds delay) override;

 private:
  class Clock : public core::Stopwatch {
   public:
    explicit Clock(VirtualTimeScheduler& owner) : owner_(owner) {}
    std::int64_t nanoTime() const override { return owner_.nanoTime(); }
    void sleep(std::chrono::nanoseconds duration) override { owner_.sleep(duration); }

   private:
    VirtualTimeScheduler& owner_;
  };

  struct Entry {
    std::int64_t due;
    std::uint64_t sequence;
    std::shared_ptr<detail::ScheduledTask> task;
    bool operator>(const Entry& other) const { return due != other.due ? due > other.due : sequence > other.sequence; }
  };

  std::shared_ptr<TaskHandle> enqueue(std::function<void()> task, detail::ScheduledTask::Kind kind,
                                      std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds period);
  void sleep(std::chrono::nanoseconds duration);

  Clock clock_{*this};
  mutable std::mutex mutex_;
  std::condition_variable_any timeMoved_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  std::int64_t now_;
  std::uint64_t nextSequence_ = 0;
  std::thread::id runner_;  // the thread inside advanceTo(), if any
};

}  // namespace tavo::runtime
