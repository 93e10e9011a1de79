/*
 * Makes sure that a task which an executor refuses or throws away unrun does not vanish unnoticed.
 * Each guarded task shares ownership of a guard, and when its last copy is destroyed without
 * having run or been cancelled, the guard calls a fallback. RunOnDropScheduler uses the task
 * itself as the fallback, so it runs on the thread that dropped it. HandoverExecutor instead
 * retires the executor that failed and submits the task to the next one. Periodic tasks are passed
 * on without a guard by both.
 */
#include "input/source_tasks.h"

#include <atomic>
#include <memory>
#include <stdexcept>

#include "core/logging.h"
#include "input/input_logger.h"
#include "runtime/errors.h"

namespace tavo::input {

namespace {

// Lives as long as some copy of the task; runs the fallback when the last copy goes unless the task ran or was
// called off.
class DropGuard {
 public:
  explicit DropGuard(std::function<void()> fallback) : fallback_(std::move(fallback)) {}
  // A copy would call the fallback a second time, so the guard is shared by pointer only.
  DropGuard(const DropGuard&) = delete;
  DropGuard& operator=(const DropGuard&) = delete;
  ~DropGuard() {
    if (settled_.load() || !fallback_) return;
    // An exception leaving a destructor ends the program, so whatever the fallback throws is
    // logged and goes no further.
    try {
      fallback_();
    } catch (const std::exception& e) {
      inputLogger().error("Fallback of a dropped source task failed: %s", e.what());
    } catch (...) {
      inputLogger().error("Fallback of a dropped source task failed");
    }
  }
  void settle() { settled_.store(true); }

 private:
  std::function<void()> fallback_;
  std::atomic<bool> settled_{false};
};

// std::function copies its target, and an executor may copy the task; all copies share the one
// guard, so dropping some of them does nothing yet.
std::function<void()> guarded(std::function<void()> task, const std::shared_ptr<DropGuard>& guard) {
  return [guard, task = std::move(task)] {
    // Settled before the task runs, so a task that throws halfway counts as run and is not
    // followed by its fallback.
    guard->settle();
    task();
  };
}

// The handle of a guarded task: cancelling settles the guard first, so the fallback does not run.
class GuardedHandle final : public runtime::TaskHandle {
 public:
  GuardedHandle(std::shared_ptr<runtime::TaskHandle> inner, std::weak_ptr<DropGuard> guard)
      : inner_(std::move(inner)), guard_(std::move(guard)) {}

  bool cancel(bool interruptIfRunning) override {
    // Comes before the inner cancel, which may destroy the task at once and with it the guard. The
    // lock finds nothing if the task is already gone, and then there is nothing to settle.
    if (auto guard = guard_.lock()) guard->settle();
    return inner_ ? inner_->cancel(interruptIfRunning) : false;
  }
  bool isCancelled() const override { return inner_ && inner_->isCancelled(); }
  // Without an inner handle the executor refused the task: it counts as done, not as cancelled,
  // and cancelling it answers false.
  bool isDone() const override { return !inner_ || inner_->isDone(); }

 private:
  std::shared_ptr<runtime::TaskHandle> inner_;
  // Weak, so that a caller who keeps the handle does not keep the guard alive and hold back the
  // fallback of a dropped task.
  std::weak_ptr<DropGuard> guard_;
};

}  // namespace

// Only a RejectedError is absorbed; other exceptions of the executor reach the caller. On a
// refusal the fallback runs on the calling thread.
void executeOrElse(runtime::Executor& executor, std::function<void()> task, std::function<void()> fallback) {
  auto run = guarded(std::move(task), std::make_shared<DropGuard>(std::move(fallback)));
  try {
    executor.execute(std::move(run));
  } catch (const runtime::RejectedError&) {
    // the refused task is gone with its guard, which has run the fallback
  }
}

std::shared_ptr<runtime::TaskHandle> scheduleOrElse(runtime::ScheduledExecutor& executor, std::function<void()> task,
                                                    std::chrono::nanoseconds delay, std::function<void()> fallback) {
  auto guard = std::make_shared<DropGuard>(std::move(fallback));
  std::weak_ptr<DropGuard> weakGuard = guard;
  auto run = guarded(std::move(task), guard);
  // From here on the task alone owns the guard. A reference left here would put off the fallback
  // of a refused task until this function returns.
  guard.reset();
  std::shared_ptr<runtime::TaskHandle> inner;
  try {
    inner = executor.schedule(std::move(run), delay);
  } catch (const runtime::RejectedError&) {
    // as above
  }
  return std::make_shared<GuardedHandle>(std::move(inner), std::move(weakGuard));
}

RunOnDropScheduler::RunOnDropScheduler(std::shared_ptr<runtime::ScheduledExecutor> target)
    : target_(std::move(target)) {
  if (!target_) throw std::invalid_argument("A scheduler needs an executor to run on");
}

void RunOnDropScheduler::execute(std::function<void()> task) {
  // Task and fallback share one function object, and the guard lets only one of them run: the
  // executor calls it, or the thread that drops the last copy does.
  auto shared = std::make_shared<std::function<void()>>(std::move(task));
  executeOrElse(
      *target_, [shared] { (*shared)(); }, [shared] { (*shared)(); });
}

std::shared_ptr<runtime::TaskHandle> RunOnDropScheduler::schedule(std::function<void()> task,
                                                                  std::chrono::nanoseconds delay) {
  // A dropped task runs at once, without waiting for the rest of its delay; a cancelled one does
  // not run.
  auto shared = std::make_shared<std::function<void()>>(std::move(task));
  return scheduleOrElse(
      *target_, [shared] { (*shared)(); }, delay, [shared] { (*shared)(); });
}

std::shared_ptr<runtime::TaskHandle> RunOnDropScheduler::scheduleAtFixedRate(std::function<void()> task,
                                                                             std::chrono::nanoseconds initialDelay,
                                                                             std::chrono::nanoseconds period) {
  // Not guarded: if the target drops a periodic task, nothing runs in its place.
  return target_->scheduleAtFixedRate(std::move(task), initialDelay, period);
}

std::shared_ptr<runtime::TaskHandle> RunOnDropScheduler::scheduleWithFixedDelay(std::function<void()> task,
                                                                                std::chrono::nanoseconds initialDelay,
                                                                                std::chrono::nanoseconds delay) {
  return target_->scheduleWithFixedDelay(std::move(task), initialDelay, delay);
}

// A scheduled task that may move to another executor: cancelling it cancels wherever it is now.
class HandoverExecutor::Handle final : public runtime::TaskHandle {
 public:
  bool cancel(bool interruptIfRunning) override {
    std::shared_ptr<runtime::TaskHandle> inner;
    {
      std::lock_guard lock(mutex_);
      // A second cancel answers false and leaves the inner handle alone.
      if (cancelled_) return false;
      cancelled_ = true;
      inner = inner_;
    }
    // Called after the lock is released, so whatever the inner cancel runs or waits for can still
    // query this handle. With nothing placed yet the answer is true, and place() cancels what
    // arrives later.
    return inner ? inner->cancel(interruptIfRunning) : true;
  }
  bool isCancelled() const override {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  bool isDone() const override {
    std::lock_guard lock(mutex_);
    return cancelled_ || !inner_ || inner_->isDone();
  }
  // False once cancelled: the moved task is not scheduled again.
  bool place(std::shared_ptr<runtime::TaskHandle> inner) {
    // Checking and storing under one lock leaves no gap: either cancel() finds the new inner
    // handle, or its mark is seen here and the new one is cancelled.
    std::lock_guard lock(mutex_);
    if (cancelled_) {
      inner->cancel(false);
      return false;
    }
    inner_ = std::move(inner);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::shared_ptr<runtime::TaskHandle> inner_;
};

// Registers an executor and returns the function that takes it out again. Each call gets its own
// key, so an executor added twice needs both removals, and calling the same removal again finds no
// key and does nothing.
std::function<void()> HandoverExecutor::add(std::shared_ptr<runtime::ScheduledExecutor> executor) {
  if (!executor) throw std::invalid_argument("A subscriber needs an executor");
  std::uint64_t key = 0;
  {
    std::lock_guard lock(mutex_);
    key = next_++;
    targets_.emplace_back(key, std::move(executor));
  }
  std::weak_ptr<HandoverExecutor> weak = weak_from_this();
  return [weak, key] {
    // The strong reference is taken before the lock, so it is released after it and the mutex
    // outlives its guard.
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mutex_);
    auto& targets = self->targets_;
    for (auto it = targets.begin(); it != targets.end(); ++it) {
      if (it->first != key) continue;
      // The final executor to leave is remembered, so tasks can still be submitted after that.
      // With A and B added, removing A makes B current; removing B too leaves B as the last one.
      if (targets.size() == 1) self->last_ = it->second;
      targets.erase(it);
      return;
    }
  };
}

// The executor added longest ago comes first; the remembered one is used only when no other is
// registered.
std::shared_ptr<runtime::ScheduledExecutor> HandoverExecutor::current() {
  std::lock_guard lock(mutex_);
  if (!targets_.empty()) return targets_.front().second;
  if (!last_) throw runtime::RejectedError("No subscriber's executor is left");
  return last_;
}

// Takes out every entry of this executor, whatever its key, and the remembered one too, so a
// failed executor is not chosen again unless it is added anew.
void HandoverExecutor::retire(const runtime::ScheduledExecutor* executor) {
  std::lock_guard lock(mutex_);
  std::erase_if(targets_, [executor](const auto& target) { return target.second.get() == executor; });
  if (last_.get() == executor) last_.reset();
}

void HandoverExecutor::execute(std::function<void()> task) {
  // Chosen before the task is wrapped, so with no executor left the caller gets the RejectedError
  // directly.
  auto target = current();
  auto shared = std::make_shared<std::function<void()>>(std::move(task));
  std::weak_ptr<HandoverExecutor> weak = weak_from_this();
  executeOrElse(
      *target, [shared] { (*shared)(); },
      [weak, shared, target] {
        auto self = weak.lock();
        if (!self) return;
        // Each handover removes the executor that failed, so the retries end once none is left.
        // The captured target keeps that executor alive, so its address cannot belong to another
        // one by now.
        self->retire(target.get());
        // Refused everywhere, the task goes unrun and its own fallback, if any, ends what it served.
        try {
          // The function can be moved out because the fallback runs only when the wrapped task
          // never will.
          self->execute(std::move(*shared));
        } catch (const runtime::RejectedError&) {
        }
      });
}

void HandoverExecutor::scheduleOn(const std::shared_ptr<Handle>& handle, std::shared_ptr<std::function<void()>> task,
                                  std::chrono::nanoseconds delay) {
  auto target = current();
  std::weak_ptr<HandoverExecutor> weak = weak_from_this();
  auto inner = scheduleOrElse(
      *target, [task] { (*task)(); }, delay,
      [weak, handle, task, target, delay] {
        auto self = weak.lock();
        // A cancel that found no inner handle could not settle the guard, so the handle's own mark
        // is checked before the task is scheduled elsewhere.
        if (!self || handle->isCancelled()) return;
        self->retire(target.get());
        try {
          // The whole delay starts again on the next executor; time already waited is not taken
          // off.
          self->scheduleOn(handle, task, delay);
        } catch (const runtime::RejectedError&) {
        }
      });
  handle->place(std::move(inner));
}

std::shared_ptr<runtime::TaskHandle> HandoverExecutor::schedule(std::function<void()> task,
                                                                std::chrono::nanoseconds delay) {
  // One handle stands for the task across all attempts, since the fallback holds it too.
  auto handle = std::make_shared<Handle>();
  scheduleOn(handle, std::make_shared<std::function<void()>>(std::move(task)), delay);
  return handle;
}

std::shared_ptr<runtime::TaskHandle> HandoverExecutor::scheduleAtFixedRate(std::function<void()> task,
                                                                           std::chrono::nanoseconds initialDelay,
                                                                           std::chrono::nanoseconds period) {
  // A periodic task belongs to the executor current at this call and does not move when that one
  // is removed or retired.
  return current()->scheduleAtFixedRate(std::move(task), initialDelay, period);
}

std::shared_ptr<runtime::TaskHandle> HandoverExecutor::scheduleWithFixedDelay(std::function<void()> task,
                                                                              std::chrono::nanoseconds initialDelay,
                                                                              std::chrono::nanoseconds delay) {
  return current()->scheduleWithFixedDelay(std::move(task), initialDelay, delay);
}

}  // namespace tavo::input
