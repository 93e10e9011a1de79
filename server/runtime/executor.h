#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tavo::runtime {

// Runs tasks somewhere else: a worker pool, a scheduler's threads or, in tests, virtual time. Streams and
// futures hop to one to keep slow work off the emitting thread. execute() throws RejectedError once the
// executor is shut down.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void execute(std::function<void()> task) = 0;
};

// The handle of a scheduled task.
class TaskHandle {
 public:
  virtual ~TaskHandle() = default;
  // Stops further runs; a run already under way goes on unless `interruptIfRunning`, which requests a stop of
  // that run's stop token. False when the task had already finished or been cancelled.
  virtual bool cancel(bool interruptIfRunning) = 0;
  virtual bool isCancelled() const = 0;
  // True once a one-shot task has run, or any task was cancelled.
  virtual bool isDone() const = 0;
};

// Runs tasks after a delay or periodically. Directors, automatic-cutting timers, camera polling and reconnect
// loops take one; production code gets a ScheduledThreadPool, tests a VirtualTimeScheduler. Runs of one
// periodic task never overlap. A task that throws is logged and, when periodic, keeps its schedule.
class ScheduledExecutor : public Executor {
 public:
  virtual std::shared_ptr<TaskHandle> schedule(std::function<void()> task, std::chrono::nanoseconds delay) = 0;
  // Runs at initialDelay, initialDelay + period, ...; a late run is followed at once by the ones it delayed.
  virtual std::shared_ptr<TaskHandle> scheduleAtFixedRate(std::function<void()> task,
                                                          std::chrono::nanoseconds initialDelay,
                                                          std::chrono::nanoseconds period) = 0;
  // Runs at initialDelay, then `delay` after the end of each run.
  virtual std::shared_ptr<TaskHandle> scheduleWithFixedDelay(std::function<void()> task,
                                                             std::chrono::nanoseconds initialDelay,
                                                             std::chrono::nanoseconds delay) = 0;
};

}  // namespace tavo::runtime
