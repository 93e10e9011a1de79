/*
 * Runs submitted tasks on worker threads that take them in order from one queue. Submitting starts
 * a worker when the idle ones cannot cover the queue; a worker ends after being idle for the
 * keep-alive time, or at shutdown once the queue is empty. One mutex guards the queue, the
 * counters and the worker list, and is released while a task runs. An ended worker only marks
 * itself finished; a later call joins its thread and removes its entry.
 */
#include "runtime/thread_pool.h"

#include <stdexcept>
#include <vector>

#include "core/interruption.h"
#include "core/logging.h"
#include "runtime/errors.h"
#include "runtime/runtime_logger.h"
#include "runtime/thread_names.h"

namespace tavo::runtime {

namespace detail {

std::string poolThreadName(const PoolOptions& options, int index) {
  if (options.threadName) return options.threadName(index);
  return options.name + "-" + std::to_string(index);
}

// The caller holds the lock, which is given up while waiting. The result is the condition itself,
// so threads that end right at the deadline still count as ended.
bool waitForThreads(std::unique_lock<std::mutex>& lock, std::condition_variable& ended,
                    std::chrono::nanoseconds timeout, const std::function<bool()>& allEnded) {
  return ended.wait_until(lock, core::deadlineAfter(timeout), allEnded);
}

}  // namespace detail

// Each worker thread holds a shared pointer to this, so it can outlive the pool. Workers sit in a
// std::list because a running thread keeps a reference to its own entry, which must stay valid
// while others are added or erased.
struct ThreadPool::State {
  struct Worker {
    std::thread thread;
    std::stop_source stop;
    bool finished = false;
  };

  explicit State(PoolOptions poolOptions) : options(std::move(poolOptions)) {}

  static void run(const std::shared_ptr<State>& shared, Worker& worker, const std::string& name);

  const PoolOptions options;
  std::mutex mutex;
  std::condition_variable workAvailable;
  std::condition_variable workerEnded;
  std::deque<std::function<void()>> queue;
  std::list<Worker> workers;
  int liveWorkers = 0;
  int idleWorkers = 0;
  int startedWorkers = 0;
  bool shutdown = false;
};

ThreadPool::ThreadPool(PoolOptions options) {
  if (options.name.empty()) throw std::invalid_argument("A thread pool needs a name");
  if (options.threads < 1) throw std::invalid_argument("A thread pool needs at least one thread");
  state_ = std::make_shared<State>(std::move(options));
}

// On one of the pool's own threads this waits for the others only, then detaches its own, because
// destroying a std::thread that is still joinable terminates the process.
ThreadPool::~ThreadPool() {
  State& state = *state_;
  bool fromOwnTask = false;
  {
    std::lock_guard lock(state.mutex);
    for (const auto& worker : state.workers) {
      fromOwnTask = fromOwnTask || (!worker.finished && worker.thread.get_id() == std::this_thread::get_id());
    }
  }
  // From its own task, close() is false by design: that thread cannot end before the task returns.
  if (!close() && !fromOwnTask) {
    runtimeLogger().warn("Pool %s: waiting for tasks that ignore interruption", name().c_str());
  }
  std::unique_lock lock(state.mutex);
  int ownThread = fromOwnTask ? 1 : 0;
  state.workerEnded.wait(lock, [&] { return state.liveWorkers <= ownThread; });
  for (auto& worker : state.workers) {
    // The thread ends on the shared state once its task returns.
    if (worker.thread.get_id() == std::this_thread::get_id()) worker.thread.detach();
  }
  reapFinished(state, lock);
}

const std::string& ThreadPool::name() const {
  return state_->options.name;
}

void ThreadPool::execute(std::function<void()> task) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  if (state.shutdown) throw RejectedError("Executor " + state.options.name + " is shut down");
  state.queue.push_back(std::move(task));
  // The new task is already in the queue, and a woken worker counts as idle until it has the lock
  // again. With one idle worker and one earlier task not yet picked up, 1 >= 2 is false, so
  // another thread is started if the limit allows.
  if (state.idleWorkers >= static_cast<int>(state.queue.size())) {
    state.workAvailable.notify_one();
    return;
  }
  if (state.liveWorkers < state.options.threads) {
    reapFinished(state, lock);
    startWorker(state_);
  } else {
    state.workAvailable.notify_one();
  }
}

void ThreadPool::startWorker(const std::shared_ptr<State>& state) {
  auto& worker = state->workers.emplace_back();
  ++state->liveWorkers;
  auto name = detail::poolThreadName(state->options, ++state->startedWorkers);
  worker.thread = std::thread([state, &worker, name] { State::run(state, worker, name); });
}

void ThreadPool::State::run(const std::shared_ptr<State>& shared, Worker& worker, const std::string& name) {
  State& state = *shared;
  nameCurrentThread(name);
  core::ScopedStopToken scope(worker.stop.get_token());
  std::unique_lock lock(state.mutex);
  while (true) {
    // The queue is looked at before the shutdown flag, which is why shutdown() lets queued tasks
    // run while close(), having emptied the queue, does not.
    if (!state.queue.empty()) {
      auto task = std::move(state.queue.front());
      state.queue.pop_front();
      lock.unlock();
      // An exception that left the thread function would terminate the process.
      try {
        task();
      } catch (const core::InterruptedError&) {
        // interrupted by close(); the pool is going away
      } catch (const std::exception& e) {
        runtimeLogger().error("Task of pool %s failed: %s", state.options.name.c_str(), e.what());
      } catch (...) {
        runtimeLogger().error("Task of pool %s failed with an unknown error", state.options.name.c_str());
      }
      task = nullptr;  // destroy captures outside the lock
      lock.lock();
      continue;
    }
    if (state.shutdown) break;
    ++state.idleWorkers;
    auto ready = [&state] { return !state.queue.empty() || state.shutdown; };
    bool woken = true;
    if (state.options.keepAlive > std::chrono::nanoseconds::zero()) {
      woken = state.workAvailable.wait_until(lock, core::deadlineAfter(state.options.keepAlive), ready);
    } else {
      state.workAvailable.wait(lock, ready);
    }
    --state.idleWorkers;
    // Timed out with nothing queued. The lock is held from this check until liveWorkers goes down,
    // so the next execute() no longer counts on this worker.
    if (!woken) break;
  }
  worker.finished = true;
  --state.liveWorkers;
  state.workerEnded.notify_all();
}

// Moves the finished threads out under the lock and joins them without it. The lock is held again
// on return, but the state may have changed in between. A thread cannot join itself, so the
// caller's own is passed over.
void ThreadPool::reapFinished(State& state, std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  for (auto it = state.workers.begin(); it != state.workers.end();) {
    if (it->finished && it->thread.get_id() != std::this_thread::get_id()) {
      done.push_back(std::move(it->thread));
      it = state.workers.erase(it);
    } else {
      ++it;
    }
  }
  if (done.empty()) return;
  // A finished worker only has to leave its function; joining it is short.
  lock.unlock();
  for (auto& thread : done) {
    if (thread.joinable()) thread.join();
  }
  lock.lock();
}

void ThreadPool::shutdown() {
  std::lock_guard lock(state_->mutex);
  state_->shutdown = true;
  state_->workAvailable.notify_all();
}

bool ThreadPool::awaitTermination(std::chrono::nanoseconds timeout) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  bool ended = detail::waitForThreads(lock, state.workerEnded, timeout, [&] { return state.liveWorkers == 0; });
  if (ended) reapFinished(state, lock);
  return ended;
}

bool ThreadPool::close(std::chrono::nanoseconds timeout) {
  State& state = *state_;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state.mutex);
    state.shutdown = true;
    dropped.swap(state.queue);
    for (auto& worker : state.workers) worker.stop.request_stop();
    state.workAvailable.notify_all();
  }
  // Destroyed without the lock, since the captures of a dropped task may run code that calls back
  // into the pool.
  dropped.clear();
  std::unique_lock lock(state.mutex);
  bool onOwnThread = false;
  for (const auto& worker : state.workers) {
    if (!worker.finished && worker.thread.get_id() == std::this_thread::get_id()) onOwnThread = true;
  }
  // A caller inside a pool task cannot wait for its own thread: it waits for the rest, down to one
  // live worker, and still gets false.
  int ownThread = onOwnThread ? 1 : 0;
  bool ended = detail::waitForThreads(lock, state.workerEnded, timeout, [&] { return state.liveWorkers <= ownThread; });
  if (ended) reapFinished(state, lock);
  return ended && !onOwnThread;
}

int ThreadPool::threadCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->liveWorkers;
}

std::size_t ThreadPool::queuedCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

}  // namespace tavo::runtime
