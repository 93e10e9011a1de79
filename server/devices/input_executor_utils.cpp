/*
 * Makes the named thread pools that inputs run on and shuts them down within a bounded wait.
 * OnDemandInputExecutor sends each task through pool(), which makes the pool when there is none;
 * release() drops it so that a later task starts a new one, and close() rules that out. The mutex
 * covers the pool pointer and the closed flag, but is not held while a task is submitted or
 * threads are awaited.
 */
#include "devices/input_executor_utils.h"

#include <atomic>
#include <chrono>

#include "core/logging.h"
#include "devices/devices_logger.h"
#include "runtime/errors.h"

namespace tavo::devices {

namespace {

constexpr std::chrono::milliseconds kShutdownWait{2000};

std::atomic<int>& threadCounter() {
  static std::atomic<int> counter{0};
  return counter;
}

// Lives in each input thread and logs the thread's normal end when the thread finishes.
struct StopLine {
  std::string name;
  ~StopLine() {
    if (!name.empty()) devicesLogger().info("Stopping input executor thread '%s'", name.c_str());
  }
};

}  // namespace

std::shared_ptr<runtime::ScheduledThreadPool> InputExecutorUtils::createInputExecutor(
    const std::string& threadNamePrefix) {
  runtime::PoolOptions options;
  options.name = threadNamePrefix;
  options.threads = kThreads;
  // Runs on the new thread itself, as it starts.
  options.threadName = [threadNamePrefix](int) {
    // fetch_add returns the count before the addition, so the first thread of the process gets 1.
    // The atomic keeps numbers distinct when threads of several pools start together.
    auto name = threadNamePrefix + "-" + std::to_string(threadCounter().fetch_add(1) + 1);
    devicesLogger().info("Starting input executor thread '%s'", name.c_str());
    // One per thread and destroyed as that thread exits, which is what makes the stop line appear.
    thread_local StopLine stopLine;
    stopLine.name = name;
    return name;
  };
  return std::make_shared<runtime::ScheduledThreadPool>(std::move(options));
}

OnDemandInputExecutor::~OnDemandInputExecutor() {
  // After an earlier close() no pool is left, so this does nothing more.
  close(prefix_);
}

std::shared_ptr<runtime::ScheduledThreadPool> OnDemandInputExecutor::pool() {
  std::lock_guard lock(mutex_);
  // Read under the lock that close() sets it with, so no pool can be made once the flag is up.
  if (closed_) throw runtime::RejectedError("The input executor " + prefix_ + " is closed");
  if (!pool_) pool_ = InputExecutorUtils::createInputExecutor(prefix_);
  return pool_;
}

void OnDemandInputExecutor::execute(std::function<void()> task) {
  pool()->execute(std::move(task));
}

std::shared_ptr<runtime::TaskHandle> OnDemandInputExecutor::schedule(std::function<void()> task,
                                                                     std::chrono::nanoseconds delay) {
  return pool()->schedule(std::move(task), delay);
}

std::shared_ptr<runtime::TaskHandle> OnDemandInputExecutor::scheduleAtFixedRate(std::function<void()> task,
                                                                                std::chrono::nanoseconds initialDelay,
                                                                                std::chrono::nanoseconds period) {
  return pool()->scheduleAtFixedRate(std::move(task), initialDelay, period);
}

std::shared_ptr<runtime::TaskHandle> OnDemandInputExecutor::scheduleWithFixedDelay(
    std::function<void()> task, std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds delay) {
  return pool()->scheduleWithFixedDelay(std::move(task), initialDelay, delay);
}

void OnDemandInputExecutor::release(const std::string& name) {
  std::shared_ptr<runtime::ScheduledThreadPool> released;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock but shut down outside it: the wait can last 2000 ms, and a running
    // task that submits another would otherwise block on the mutex for that time.
    released = std::move(pool_);
    pool_.reset();
  }
  if (released) InputExecutorUtils::shutdownGracefully(*released, name);
}

void OnDemandInputExecutor::close(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    // Must come before release(); the other way round, a task arriving between the two could make
    // a new pool that outlasts the close.
    closed_ = true;
  }
  release(name);
}

bool OnDemandInputExecutor::hasThreads() const {
  std::lock_guard lock(mutex_);
  return pool_ != nullptr;
}

void InputExecutorUtils::shutdownGracefully(runtime::ScheduledThreadPool& executor, const std::string& name) {
  // Pending tasks are dropped and running ones interrupted; sources see their tasks dropped and end.
  if (!executor.close(kShutdownWait)) {
    devicesLogger().warn("Executor '%s' did not terminate in time, forcing shutdown", name.c_str());
  }
}

}  // namespace tavo::devices
