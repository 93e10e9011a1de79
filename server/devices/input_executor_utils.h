#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "runtime/scheduled_thread_pool.h"

namespace tavo::devices {

// Makes and stops the executors of input components: two threads per component, named with the kind's prefix
// and a number from one count for the whole process ("input-video-ndi-1", then "input-video-dummy-2").
class InputExecutorUtils {
 public:
  static constexpr int kThreads = 2;

  static std::shared_ptr<runtime::ScheduledThreadPool> createInputExecutor(const std::string& threadNamePrefix);
  // Stops the executor, waiting at most 2000 ms for its threads; warns "Executor '<name>' did not terminate in
  // time, forcing shutdown" when they are still busy then.
  static void shutdownGracefully(runtime::ScheduledThreadPool& executor, const std::string& name);
};

// The executor of one input component, whose two threads exist only while the component uses them: the pool is
// made on the first task and shut down by release() (a disabled input), to be made anew when the input is
// enabled again. After close() it takes no more tasks.
class OnDemandInputExecutor final : public runtime::ScheduledExecutor {
 public:
  explicit OnDemandInputExecutor(std::string threadNamePrefix) : prefix_(std::move(threadNamePrefix)) {}
  ~OnDemandInputExecutor() override;

  // Executor
  void execute(std::function<void()> task) override;
  // ScheduledExecutor
  std::shared_ptr<runtime::TaskHandle> schedule(std::function<void()> task, std::chrono::nanoseconds delay) override;
  std::shared_ptr<runtime::TaskHandle> scheduleAtFixedRate(std::function<void()> task,
                                                           std::chrono::nanoseconds initialDelay,
                                                           std::chrono::nanoseconds period) override;
  std::shared_ptr<runtime::TaskHandle> scheduleWithFixedDelay(std::function<void()> task,
                                                              std::chrono::nanoseconds initialDelay,
                                                              std::chrono::nanoseconds delay) override;

  // Shuts the threads down, as shutdownGracefully does; the next task makes new ones.
  void release(const std::string& name);
  // release() for good: later tasks are refused.
  void close(const std::string& name);
  bool hasThreads() const;

 private:
  std::shared_ptr<runtime::ScheduledThreadPool> pool();

  const std::string prefix_;
  mutable std::mutex mutex_;
  std::shared_ptr<runtime::ScheduledThreadPool> pool_;
  bool closed_ = false;
};

}  // namespace tavo::devices
