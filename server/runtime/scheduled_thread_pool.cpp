/*
 * Serves a queue ordered by due time with a fixed set of threads. The scheduling methods go
 * through enqueue(), which pushes an entry and wakes a worker if it is the new earliest;
 * runWorker() waits for the top entry, runs it without the lock and queues it again if it repeats.
 * Queue, running tasks and closed flag live in a shared State guarded by its mutex. close() sets
 * the flag, empties the queue, stops the running tasks and waits for the workers to leave their
 * loops.
 */
#include "runtime/scheduled_thread_pool.h"

#include <condition_variable>
#include <mutex>
#include <queue>
#include <stdexcept>

#include "core/logging.h"
#include "runtime/errors.h"
#include "runtime/runtime_logger.h"
#include "runtime/thread_names.h"

namespace tavo::runtime {

namespace {

using Kind = detail::ScheduledTask::Kind;

// The reverse of now(): both count nanoseconds from the epoch of steady_clock.
std::chrono::steady_clock::time_point toTimePoint(std::int64_t nanos) {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(nanos)));
}

}  // namespace

struct ScheduledThreadPool::State {
  struct Entry {
    std::int64_t due;
    std::uint64_t sequence;
    std::shared_ptr<detail::ScheduledTask> task;
    // With std::greater the queue keeps the smallest entry on top. Of two entries due at 500 with
    // the sequences 3 and 7, 3 runs first, so equal due times keep their order of submission.
    bool operator>(const Entry& other) const { return due != other.due ? due > other.due : sequence > other.sequence; }
  };
  using Queue = std::priority_queue<Entry, std::vector<Entry>, std::greater<>>;

  // options must stay declared before running, whose size is read from it during initialisation.
  explicit State(PoolOptions poolOptions) : options(std::move(poolOptions)), running(options.threads) {}

  const PoolOptions options;
  std::mutex mutex;
  std::condition_variable changed;
  std::condition_variable workerEnded;
  Queue queue;
  std::uint64_t nextSequence = 0;
  std::vector<std::shared_ptr<detail::ScheduledTask>> running;  // per thread, null when idle
  int liveWorkers = 0;
  bool closed = false;
};

ScheduledThreadPool::ScheduledThreadPool(PoolOptions options) {
  if (options.name.empty()) throw std::invalid_argument("A scheduled pool needs a name");
  if (options.threads < 1) throw std::invalid_argument("A scheduled pool needs at least one thread");
  state_ = std::make_shared<State>(std::move(options));
  // New workers block on this mutex until all threads are started and counted.
  std::lock_guard lock(state_->mutex);
  for (int i = 0; i < state_->options.threads; ++i) {
    ++state_->liveWorkers;
    threads_.emplace_back([state = state_, i] { runWorker(state, i); });
  }
}

ScheduledThreadPool::~ScheduledThreadPool() {
  bool fromOwnTask = false;
  // Decided before close(), as a pool destroyed by its own task must not warn about itself.
  for (const auto& thread : threads_) fromOwnTask = fromOwnTask || thread.get_id() == std::this_thread::get_id();
  // From its own task, close() is false by design: that thread cannot end before the task returns.
  if (!close() && !fromOwnTask) {
    runtimeLogger().warn("Scheduler %s: waiting for tasks that ignore interruption", name().c_str());
  }
  for (auto& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself, and destroying a joinable std::thread would terminate the
      // process.
      thread.detach();  // destroyed from its own task: the thread ends on the shared state right after
    } else if (thread.joinable()) {
      thread.join();
    }
  }
}

const std::string& ScheduledThreadPool::name() const {
  return state_->options.name;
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
  // A negative delay counts as zero, so the task is due at once.
  auto due = detail::addSaturated(now(), std::max<std::int64_t>(initialDelay.count(), 0));
  State& state = *state_;
  std::lock_guard lock(state.mutex);
  // Checked under the same lock as the push, so no entry can slip in after close() has emptied the
  // queue.
  if (state.closed) throw RejectedError("Executor " + state.options.name + " is shut down");
  bool earliest = state.queue.empty() || due < state.queue.top().due;
  state.queue.push(State::Entry{due, state.nextSequence++, task});
  // A later entry needs no wake-up, since the queue already had an earlier one to be served first.
  if (earliest) state.changed.notify_one();
  return task;
}

void ScheduledThreadPool::runWorker(const std::shared_ptr<State>& shared, int index) {
  State& state = *shared;
  nameCurrentThread(detail::poolThreadName(state.options, index + 1));
  std::unique_lock lock(state.mutex);
  // Each wait is followed by a fresh look at the flag and the queue, so spurious wake-ups and new
  // earlier entries need no special handling.
  while (!state.closed) {
    if (state.queue.empty()) {
      state.changed.wait(lock);
      continue;
    }
    // A cancelled task stays queued until it reaches the top and is dropped here; until then
    // pendingCount() includes it.
    if (state.queue.top().task->isDone()) {
      state.queue.pop();
      continue;
    }
    auto due = state.queue.top().due;
    if (due > now()) {
      state.changed.wait_until(lock, toTimePoint(due));
      continue;
    }
    auto task = state.queue.top().task;
    state.queue.pop();
    // Another thread may now take the next entry; keep one waiting for it.
    if (!state.queue.empty()) state.changed.notify_one();
    // Recorded before the lock is released, so close() finds the task either in the queue or here.
    state.running[index] = task;
    lock.unlock();
    auto next = task->run(due, &ScheduledThreadPool::now);
    lock.lock();
    state.running[index] = nullptr;
    // After close() nothing may be queued again, as no worker would serve it.
    if (next != detail::ScheduledTask::kNoNextRun && !state.closed) {
      bool earliest = state.queue.empty() || next < state.queue.top().due;
      // The new sequence number places a repeated task behind entries already waiting for the same
      // due time.
      state.queue.push(State::Entry{next, state.nextSequence++, std::move(task)});
      if (earliest) state.changed.notify_one();
    }
  }
  --state.liveWorkers;
  state.workerEnded.notify_all();
}

bool ScheduledThreadPool::close(std::chrono::nanoseconds timeout) {
  State& state = *state_;
  State::Queue dropped;
  std::vector<std::shared_ptr<detail::ScheduledTask>> running;
  {
    std::lock_guard lock(state.mutex);
    state.closed = true;
    // Swapped out so that the tasks are cancelled without the lock: cancelling releases what a
    // body captured, and the destructors run by that may call the pool.
    dropped.swap(state.queue);
    for (auto& task : state.running) {
      if (task) running.push_back(task);
    }
    state.changed.notify_all();
  }
  for (auto& task : running) {
    // Cancelling keeps a periodic task from being scheduled again. The separate interrupt() also
    // reaches a run that was cancelled earlier without interruption, where cancel() would do
    // nothing.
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
  std::unique_lock lock(state.mutex);
  // Called from one of the pool's own tasks, one worker is still busy with this very call, so the
  // wait ends at one live worker instead of zero.
  bool ended = detail::waitForThreads(lock, state.workerEnded, timeout, [&] { return state.liveWorkers <= ownThread; });
  return ended && ownThread == 0;
}

std::size_t ScheduledThreadPool::pendingCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

}  // namespace tavo::runtime
