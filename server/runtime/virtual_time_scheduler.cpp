/*
 * Runs scheduled tasks on a clock that is moved by hand or by a task's own sleep. Each way of
 * scheduling puts an entry in one queue ordered by due time, then by sequence number; advancing
 * takes out what is due, sets the clock and runs it on the calling thread. One mutex guards clock
 * and queue and is released during a task, so tasks can schedule, read the time or sleep.
 */
#include "runtime/virtual_time_scheduler.h"

#include <stdexcept>

#include "core/interruption.h"

namespace tavo::runtime {

using Kind = detail::ScheduledTask::Kind;

VirtualTimeScheduler::VirtualTimeScheduler(std::int64_t startNanos) : now_(startNanos) {}

std::int64_t VirtualTimeScheduler::nanoTime() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::size_t VirtualTimeScheduler::advanceBy(std::chrono::nanoseconds duration) {
  if (duration < std::chrono::nanoseconds::zero()) throw std::invalid_argument("Virtual time cannot go back");
  return advanceTo(detail::addSaturated(nanoTime(), duration.count()));
}

std::size_t VirtualTimeScheduler::advanceTo(std::int64_t target) {
  std::size_t runs = 0;
  std::unique_lock lock(mutex_);
  // runner_ stays set for the whole advance, so a task that tries to advance the clock itself gets
  // this exception too.
  if (runner_ != std::thread::id()) throw std::invalid_argument("Virtual time is already being advanced");
  runner_ = std::this_thread::get_id();
  // A task's sleep can carry the clock past the target. Going from 0 to 100, a task due at 50 that
  // sleeps 100 leaves it at 150, and an entry due at 120 still runs in this call, at 150.
  while (!queue_.empty() && queue_.top().due <= std::max(target, now_)) {
    auto entry = queue_.top();
    queue_.pop();
    // Cancelled tasks stay in the queue until their time comes; they are dropped without moving
    // the clock or being counted.
    if (entry.task->isDone()) continue;
    if (entry.due > now_) now_ = entry.due;
    timeMoved_.notify_all();
    lock.unlock();
    auto next = entry.task->run(entry.due, [this] { return nanoTime(); });
    ++runs;
    lock.lock();
    // A repeat gets a new sequence number and so runs after entries already queued for the same
    // time.
    if (next != detail::ScheduledTask::kNoNextRun) queue_.push(Entry{next, nextSequence_++, std::move(entry.task)});
  }
  if (target > now_) now_ = target;
  runner_ = std::thread::id();
  timeMoved_.notify_all();
  return runs;
}

std::size_t VirtualTimeScheduler::pendingCount() const {
  std::lock_guard lock(mutex_);
  // A std::priority_queue cannot be walked, so a copy is emptied instead.
  auto copy = queue_;
  std::size_t count = 0;
  for (; !copy.empty(); copy.pop()) {
    if (!copy.top().task->isDone()) ++count;
  }
  return count;
}

void VirtualTimeScheduler::sleep(std::chrono::nanoseconds duration) {
  if (duration < std::chrono::nanoseconds::zero()) return;
  core::throwIfInterrupted("sleep interrupted");
  std::unique_lock lock(mutex_);
  // Fixed once at the start: sleeping 10 at time 100 ends when the clock reaches 110, in however
  // many steps it gets there.
  auto target = detail::addSaturated(now_, duration.count());
  if (runner_ == std::this_thread::get_id()) {
    now_ = std::max(now_, target);  // a task that sleeps spends virtual time; later tasks see the new time
    timeMoved_.notify_all();
    return;
  }
  auto token = core::currentStopToken();
  // False means that a stop was requested while the target was still ahead.
  if (!timeMoved_.wait(lock, token, [&] { return now_ >= target; })) {
    throw core::InterruptedError("sleep interrupted");
  }
}

void VirtualTimeScheduler::execute(std::function<void()> task) {
  enqueue(std::move(task), Kind::kOnce, std::chrono::nanoseconds::zero(), std::chrono::nanoseconds::zero());
}

std::shared_ptr<TaskHandle> VirtualTimeScheduler::schedule(std::function<void()> task, std::chrono::nanoseconds delay) {
  return enqueue(std::move(task), Kind::kOnce, delay, std::chrono::nanoseconds::zero());
}

std::shared_ptr<TaskHandle> VirtualTimeScheduler::scheduleAtFixedRate(std::function<void()> task,
                                                                      std::chrono::nanoseconds initialDelay,
                                                                      std::chrono::nanoseconds period) {
  if (period <= std::chrono::nanoseconds::zero()) throw std::invalid_argument("The period must be positive");
  return enqueue(std::move(task), Kind::kFixedRate, initialDelay, period);
}

std::shared_ptr<TaskHandle> VirtualTimeScheduler::scheduleWithFixedDelay(std::function<void()> task,
                                                                         std::chrono::nanoseconds initialDelay,
                                                                         std::chrono::nanoseconds delay) {
  if (delay <= std::chrono::nanoseconds::zero()) throw std::invalid_argument("The delay must be positive");
  return enqueue(std::move(task), Kind::kFixedDelay, initialDelay, delay);
}

std::shared_ptr<TaskHandle> VirtualTimeScheduler::enqueue(std::function<void()> body, Kind kind,
                                                          std::chrono::nanoseconds initialDelay,
                                                          std::chrono::nanoseconds period) {
  if (!body) throw std::invalid_argument("A task must not be empty");
  auto task = std::make_shared<detail::ScheduledTask>(std::move(body), kind, period.count());
  std::lock_guard lock(mutex_);
  // A negative delay counts as zero, so a new task is never due before the current time.
  auto due = detail::addSaturated(now_, std::max<std::int64_t>(initialDelay.count(), 0));
  queue_.push(Entry{due, nextSequence_++, task});
  return task;
}

}  // namespace tavo::runtime
