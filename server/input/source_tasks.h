#pragma once

#include <chrono>
#include <functional>
#include <memory>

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

}  // namespace tavo::input
