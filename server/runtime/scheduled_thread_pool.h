#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "runtime/executor.h"
#include "runtime/scheduled_task.h"
#include "runtime/thread_pool.h"

namespace tavo::runtime {

// The real scheduled executor: a fixed set of named threads serving one queue of tasks ordered by due time
// on the monotonic clock. The application's shared scheduler, the stream timers and per-device schedulers are
// instances. close() drops what is pending, interrupts running tasks and joins the threads within a bound.
class ScheduledThreadPool : public ScheduledExecutor {
 public:
  explicit ScheduledThreadPool(PoolOptions options);
  ~ScheduledThreadPool() override;  // close(), then waits for every thread
  ScheduledThreadPool(const ScheduledThreadPool&) = delete;
  ScheduledThreadPool& operator=(const ScheduledThreadPool&) = delete;

  // Executor
  void execute(std::function<void()> task) override;
  // ScheduledExecutor
  std::shared_ptr<TaskHandle> schedule(std::function<void()> task, std::chrono::nanoseconds delay) override;
  std::shared_ptr<TaskHandle> scheduleAtFixedRate(std::function<void()> task, std::chrono::nanoseconds initialDelay,
                                                  std::chrono::nanoseconds period) override;
  std::shared_ptr<TaskHandle> scheduleWithFixedDelay(std::function<void()> task, std::chrono::nanoseconds initialDelay,
                                                     std::chrono::nanoseconds delay) override;

  bool close(std::chrono::nanoseconds timeout = std::chrono::seconds(5));
  const std::string& name() const { return options_.name; }
  std::size_t pendingCount() const;

 private:
  struct Entry {
    std::int64_t due;
    std::uint64_t sequence;
    std::shared_ptr<detail::ScheduledTask> task;
    bool operator>(const Entry& other) const { return due != other.due ? due > other.due : sequence > other.sequence; }
  };
  using Queue = std::priority_queue<Entry, std::vector<Entry>, std::greater<>>;

  std::shared_ptr<TaskHandle> enqueue(std::function<void()> task, detail::ScheduledTask::Kind kind,
                                      std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds period);
  void runWorker(int index);
  static std::int64_t now();

  PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable workerEnded_;
  Queue queue_;
  std::uint64_t nextSequence_ = 0;
  std::vector<std::shared_ptr<detail::ScheduledTask>> running_;  // per thread, null when idle
  std::vector<std::thread> threads_;
  int liveWorkers_ = 0;
  bool closed_ = false;
};

}  // namespace tavo::runtime
