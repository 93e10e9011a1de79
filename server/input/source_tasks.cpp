#include "input/source_tasks.h"

#include <atomic>
#include <memory>

#include "core/logging.h"
#include "runtime/errors.h"

namespace tavo::input {
namespace {

const core::Logger& logger() {
  static const core::Logger instance("tavo.input");
  return instance;
}

// Lives as long as some copy of the task; runs the fallback when the last copy goes without having run.
class DropGuard {
 public:
  explicit DropGuard(std::function<void()> fallback) : fallback_(std::move(fallback)) {}
  DropGuard(const DropGuard&) = delete;
  DropGuard& operator=(const DropGuard&) = delete;
  ~DropGuard() {
    if (ran_.load() || !fallback_) return;
    try {
      fallback_();
    } catch (const std::exception& e) {
      logger().error("Fallback of a dropped source task failed: %s", e.what());
    } catch (...) {
      logger().error("Fallback of a dropped source task failed");
    }
  }
  void markRun() { ran_.store(true); }

 private:
  std::function<void()> fallback_;
  std::atomic<bool> ran_{false};
};

std::function<void()> guarded(std::function<void()> task, std::function<void()> fallback) {
  auto guard = std::make_shared<DropGuard>(std::move(fallback));
  return [guard, task = std::move(task)] {
    guard->markRun();
    task();
  };
}

}  // namespace

void executeOrElse(runtime::Executor& executor, std::function<void()> task, std::function<void()> fallback) {
  auto run = guarded(std::move(task), std::move(fallback));
  try {
    executor.execute(std::move(run));
  } catch (const runtime::RejectedError&) {
    // the refused task is gone with its guard, which has run the fallback
  }
}

void scheduleOrElse(runtime::ScheduledExecutor& executor, std::function<void()> task, std::chrono::nanoseconds delay,
                    std::function<void()> fallback) {
  auto run = guarded(std::move(task), std::move(fallback));
  try {
    executor.schedule(std::move(run), delay);
  } catch (const runtime::RejectedError&) {
    // as above
  }
}

}  // namespace tavo::input
