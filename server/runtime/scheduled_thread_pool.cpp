#include "runtime/scheduled_thread_pool.h"

#include <stdexcept>

#include "core/logging.h"
#include "runtime/errors.h"
#include "runtime/runtime_logger.h"
#include "runtime/thread_names.h"

namespace tavo::runtime {

namespace {

using Kind = detail::ScheduledTask::Kind;

std::chrono::steady_clock::time_point toTimePoint(std::int64_t nanos) {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(nanos)));
}

}  // namespace

ScheduledThreadPool::ScheduledThreadPool(PoolOptions options) : options_(std::move(options)) {
  if (options_.name.empty()) throw std::invalid_argument("A scheduled pool needs a name");
  if (options_.threads < 1) throw std::invalid_argument("A scheduled pool needs at least one thread");
  running_.resize(options_.threads);
  std::lock_guard lock(mutex_);
  for (int i = 0; i < options_.threads; ++i) {
    ++liveWorkers_;
    threads_.emplace_back([this, i] { runWorker(i); });
  }
}

ScheduledThreadPool::~ScheduledThreadPool() {
  if (!close()) runtimeLogger().warn("Scheduler %s: waiting for tasks that ignore interruption", options_.name.c_str());
  for (auto& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // destroyed from its own task: the thread ends right after
    } else if (thread.joinable()) {
      thread.join();
    }
  }
}

std::int64_t ScheduledThreadPool::now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ScheduledThreadPool::execute(std::function<void()> task) {
  enqueue(std::move(task), Kind::kOnce, std::chrono::nanoseconds::zero(), std::chrono::nanoseconds::zero());
}

std::shared_ptr<TaskHandle> ScheduledThreadPool::schedule(std::function<void()> task, std::chrono::nanoseconds delay) {
  return enqueue(std::move(task), Kind::kOnce, delay, std::chrono::nanoseconds::zero());
}

std::shared_ptr<TaskHandle> ScheduledThreadPool::scheduleAtFixedRate(std::function<void()> task,
                                                                     std::chrono::nanoseconds initialDelay,
                                                                     std::chrono::nanoseconds period) {
  if (period <= std::chrono::nanoseconds::zero()) throw std::invalid_argument("The period must be positive");
  return enqueue(std::move(task), Kind::kFixedRate, initialDelay, period);
}

std::shared_ptr<TaskHandle> ScheduledThreadPool::scheduleWithFixedDelay(std::function<void()> task,
                                                                        std::chrono::nanoseconds initialDelay,
                                                                        std::chrono::nanoseconds delay) {
  if (delay <= std::chrono::nanoseconds::zero()) throw std::invalid_argument("The delay must be positive");
  return enqueue(std::move(task), Kind::kFixedDelay, initialDelay, delay);
}

std::shared_ptr<TaskHandle> ScheduledThreadPool::enqueue(std::function<void()> body, Kind kind,
                                                         std::chrono::nanoseconds initialDelay,
                                                         std::chrono::nanoseconds period) {
  if (!body) throw std::invalid_argument("A task must not be empty");
  auto task = std::make_shared<detail::ScheduledTask>(std::move(body), kind, period.count());
  auto due = detail::addSaturated(now(), std::max<std::int64_t>(initialDelay.count(), 0));
  std::lock_guard lock(mutex_);
  if (closed_) throw RejectedError("Executor " + options_.name + " is shut down");
  bool earliest = queue_.empty() || due < queue_.top().due;
  queue_.push(Entry{due, nextSequence_++, task});
  if (earliest) changed_.notify_one();
  return task;
}

void ScheduledThreadPool::runWorker(int index) {
  nameCurrentThread(detail::poolThreadName(options_, index + 1));
  std::unique_lock lock(mutex_);
  while (!closed_) {
    if (queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    if (queue_.top().task->isDone()) {
      queue_.pop();
      continue;
    }
    auto due = queue_.top().due;
    if (due > now()) {
      changed_.wait_until(lock, toTimePoint(due));
      continue;
    }
    auto task = queue_.top().task;
    queue_.pop();
    // Another thread may now take the next entry; keep one waiting for it.
    if (!queue_.empty()) changed_.notify_one();
    running_[index] = task;
    lock.unlock();
    auto next = task->run(due, &ScheduledThreadPool::now);
    lock.lock();
    running_[index] = nullptr;
    if (next != detail::ScheduledTask::kNoNextRun && !closed_) {
      bool earliest = queue_.empty() || next < queue_.top().due;
      queue_.push(Entry{next, nextSequence_++, std::move(task)});
      if (earliest) changed_.notify_one();
    }
  }
  --liveWorkers_;
  workerEnded_.notify_all();
}

bool ScheduledThreadPool::close(std::chrono::nanoseconds timeout) {
  Queue dropped;
  std::vector<std::shared_ptr<detail::ScheduledTask>> running;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    for (auto& task : running_) {
      if (task) running.push_back(task);
    }
    changed_.notify_all();
  }
  for (auto& task : running) {
    task->cancel(false);
    task->interrupt();
  }
  while (!dropped.empty()) {
    dropped.top().task->cancel(false);
    dropped.pop();
  }
  int ownThread = 0;
  for (const auto& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) ownThread = 1;
  }
  std::unique_lock lock(mutex_);
  bool ended = detail::waitForThreads(lock, workerEnded_, timeout, [&] { return liveWorkers_ <= ownThread; });
  return ended && ownThread == 0;
}

std::size_t ScheduledThreadPool::pendingCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace tavo::runtime
