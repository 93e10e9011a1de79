#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "runtime/executor.h"

namespace tavo::runtime {

// Runs its tasks strictly one at a time and in submission order on the threads of a parent executor, so a
// component's callbacks (frames, settings changes, timers) never overlap and need no lock of their own. The
// parent must outlive it. Destroying or closing it drops the tasks not yet started, refuses new ones with
// RejectedError and, off its own sequence, waits for the running task to return.
class SerialExecutor : public Executor {
 public:
  explicit SerialExecutor(Executor& parent);
  ~SerialExecutor() override;
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Executor
  void execute(std::function<void()> task) override;

  // True on a thread that is running one of this executor's tasks.
  bool isCurrent() const;
  void close();

 private:
  friend class SerialScheduledExecutor;
  struct State;
  static void enqueue(const std::shared_ptr<State>& state, std::function<void()> task);
  std::shared_ptr<State> state_;
};

// Runs each task at once on the calling thread. As the parent of a SerialExecutor it makes a sequence without
// threads of its own: a task submitted while another runs is queued, and the thread already inside runs it next,
// so the submitter never waits.
class InlineExecutor final : public Executor {
 public:
  void execute(std::function<void()> task) override { task(); }
};

// A SerialExecutor that also schedules: delayed and periodic tasks wait on the parent scheduler's clock and
// then run in the same sequence as execute()d ones. Production code puts it over the shared scheduler, tests
// over a VirtualTimeScheduler. Periodic runs never overlap each other nor any other task of the sequence.
class SerialScheduledExecutor : public ScheduledExecutor {
 public:
  explicit SerialScheduledExecutor(ScheduledExecutor& parent);
  // The timers wait on `clock`'s threads and every task runs on `runner`'s: a sequence whose tasks may wait on a
  // peer then holds none of the scheduler's threads. Both must outlive it.
  SerialScheduledExecutor(ScheduledExecutor& clock, Executor& runner);
  ~SerialScheduledExecutor() override;
  SerialScheduledExecutor(const SerialScheduledExecutor&) = delete;
  SerialScheduledExecutor& operator=(const SerialScheduledExecutor&) = delete;

  // Executor
  void execute(std::function<void()> task) override;
  // ScheduledExecutor
  std::shared_ptr<TaskHandle> schedule(std::function<void()> task, std::chrono::nanoseconds delay) override;
  std::shared_ptr<TaskHandle> scheduleAtFixedRate(std::function<void()> task, std::chrono::nanoseconds initialDelay,
                                                  std::chrono::nanoseconds period) override;
  std::shared_ptr<TaskHandle> scheduleWithFixedDelay(std::function<void()> task, std::chrono::nanoseconds initialDelay,
                                                     std::chrono::nanoseconds delay) override;

  bool isCurrent() const { return serial_.isCurrent(); }
  // Cancels every scheduled task, then closes the sequence like SerialExecutor::close().
  void close();

 private:
  class Handle;
  struct Timers;

  ScheduledExecutor& parent_;
  SerialExecutor serial_;
  std::shared_ptr<Timers> timers_;
};

}  // namespace tavo::runtime

// Asserts, in Debug builds, that the caller runs on `executor`'s sequence: a callback reached from another
// thread would race the component's other callbacks. Compiles to nothing in Release builds.
#ifdef NDEBUG
#define TAVO_DCHECK_ON_SEQUENCE(executor) static_cast<void>(0)
#else
#define TAVO_DCHECK_ON_SEQUENCE(executor) \
  ::tavo::runtime::detail::checkOnSequence((executor).isCurrent(), #executor, __FILE__, __LINE__)
namespace tavo::runtime::detail {
void checkOnSequence(bool onSequence, const char* executor, const char* file, int line);
}  // namespace tavo::runtime::detail
#endif
