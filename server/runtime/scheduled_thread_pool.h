#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
  const std::string& name() const;
  std::size_t pendingCount() const;

 private:
  // Everything the workers use. They share it with the pool, so that a pool destroyed from one of its own tasks
  // (the last owner let go on a pool thread) leaves that worker something to return to.
  struct State;

  std::shared_ptr<TaskHandle> enqueue(std::function<void()> task, detail::ScheduledTask::Kind kind,
                                      std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds period);
  static void runWorker(const std::shared_ptr<State>& state, int index);
  static std::int64_t now();

  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
};

}  // namespace tavo::runtime
