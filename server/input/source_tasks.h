#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/executor.h"

namespace tavo::input {

// Runs `task` once on `executor`. When the executor refuses it or drops it unrun because it was shut down,
// `fallback` runs instead, on the refusing or dropping thread. Sources use it so that a stream whose
// executor goes away still ends, and releases its camera, instead of falling silent.
void executeOrElse(runtime::Executor& executor, std::function<void()> task, std::function<void()> fallback);

// The same after `delay`. Cancelling through the answered handle also calls off the fallback.
std::shared_ptr<runtime::TaskHandle> scheduleOrElse(runtime::ScheduledExecutor& executor, std::function<void()> task,
                                                    std::chrono::nanoseconds delay, std::function<void()> fallback);

// A scheduled executor over another whose one-shot tasks, when the other drops or refuses them because it
// shut down, run at once on the dropping thread instead. The shared stream of an input keeps its grace timer
// here, so that the component executor it borrowed closing early still stops the source.
class RunOnDropScheduler final : public runtime::ScheduledExecutor {
 public:
  explicit RunOnDropScheduler(std::shared_ptr<runtime::ScheduledExecutor> target);

  // Executor
  void execute(std::function<void()> task) override;
  // ScheduledExecutor; periodic tasks are handed on unguarded.
  std::shared_ptr<runtime::TaskHandle> schedule(std::function<void()> task, std::chrono::nanoseconds delay) override;
  std::shared_ptr<runtime::TaskHandle> scheduleAtFixedRate(std::function<void()> task,
                                                           std::chrono::nanoseconds initialDelay,
                                                           std::chrono::nanoseconds period) override;
  std::shared_ptr<runtime::TaskHandle> scheduleWithFixedDelay(std::function<void()> task,
                                                              std::chrono::nanoseconds initialDelay,
                                                              std::chrono::nanoseconds delay) override;

 private:
  std::shared_ptr<runtime::ScheduledExecutor> target_;
};

// The executor of a shared source: its one-shot tasks run on the executor of one of the source's subscribers,
// the earliest still subscribed. A subscriber takes its executor out as it leaves, so that executor shutting
// down does not end a stream the others still read; a task it refuses or drops moves on to the next one. With
// no subscriber left, the last one's executor serves until it goes, then tasks are refused.
class HandoverExecutor final : public runtime::ScheduledExecutor,
                               public std::enable_shared_from_this<HandoverExecutor> {
 public:
  // Adds a subscriber's executor; the answer takes it out again.
  std::function<void()> add(std::shared_ptr<runtime::ScheduledExecutor> executor);

  // Executor
  void execute(std::function<void()> task) override;
  // ScheduledExecutor; periodic tasks are handed to the current executor unguarded.
  std::shared_ptr<runtime::TaskHandle> schedule(std::function<void()> task, std::chrono::nanoseconds delay) override;
  std::shared_ptr<runtime::TaskHandle> scheduleAtFixedRate(std::function<void()> task,
                                                           std::chrono::nanoseconds initialDelay,
                                                           std::chrono::nanoseconds period) override;
  std::shared_ptr<runtime::TaskHandle> scheduleWithFixedDelay(std::function<void()> task,
                                                              std::chrono::nanoseconds initialDelay,
                                                              std::chrono::nanoseconds delay) override;

 private:
  class Handle;

  std::shared_ptr<runtime::ScheduledExecutor> current();
  // An executor that refused or dropped a task is shutting down: it gets none again.
  void retire(const runtime::ScheduledExecutor* executor);
  void scheduleOn(const std::shared_ptr<Handle>& handle, std::shared_ptr<std::function<void()>> task,
                  std::chrono::nanoseconds delay);

  std::mutex mutex_;
  std::uint64_t next_ = 0;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<runtime::ScheduledExecutor>>> targets_;
  std::shared_ptr<runtime::ScheduledExecutor> last_;
};

}  // namespace tavo::input
