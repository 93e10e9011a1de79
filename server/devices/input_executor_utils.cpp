#include "devices/input_executor_utils.h"

#include <atomic>
#include <chrono>

#include "core/logging.h"
#include "devices/devices_logger.h"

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
    auto name = threadNamePrefix + "-" + std::to_string(threadCounter().fetch_add(1) + 1);
    devicesLogger().info("Starting input executor thread '%s'", name.c_str());
    thread_local StopLine stopLine;
    stopLine.name = name;
    return name;
  };
  return std::make_shared<runtime::ScheduledThreadPool>(std::move(options));
}

void InputExecutorUtils::shutdownGracefully(runtime::ScheduledThreadPool& executor, const std::string& name) {
  // Pending tasks are dropped and running ones interrupted; sources see their tasks dropped and end.
  if (!executor.close(kShutdownWait)) {
    devicesLogger().warn("Executor '%s' did not terminate in time, forcing shutdown", name.c_str());
  }
}

}  // namespace tavo::devices
