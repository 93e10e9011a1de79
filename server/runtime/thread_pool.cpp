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

bool waitForThreads(std::unique_lock<std::mutex>& lock, std::condition_variable& ended,
                    std::chrono::nanoseconds timeout, const std::function<bool()>& allEnded) {
  return ended.wait_until(lock, core::deadlineAfter(timeout), allEnded);
}

}  // namespace detail

ThreadPool::ThreadPool(PoolOptions options) : options_(std::move(options)) {
  if (options_.name.empty()) throw std::invalid_argument("A thread pool needs a name");
  if (options_.threads < 1) throw std::invalid_argument("A thread pool needs at least one thread");
}

ThreadPool::~ThreadPool() {
  if (!close()) runtimeLogger().warn("Pool %s: waiting for tasks that ignore interruption", options_.name.c_str());
  std::unique_lock lock(mutex_);
  workerEnded_.wait(lock, [this] { return liveWorkers_ == 0; });
  reapFinished(lock);
}

void ThreadPool::execute(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (shutdown_) throw RejectedError("Executor " + options_.name + " is shut down");
  queue_.push_back(std::move(task));
  if (idleWorkers_ >= static_cast<int>(queue_.size())) {
    workAvailable_.notify_one();
    return;
  }
  if (liveWorkers_ < options_.threads) {
    reapFinished(lock);
    startWorker();
  } else {
    workAvailable_.notify_one();
  }
}

void ThreadPool::startWorker() {
  auto& worker = workers_.emplace_back();
  ++liveWorkers_;
  auto name = detail::poolThreadName(options_, ++startedWorkers_);
  worker.thread = std::thread([this, &worker, name] { runWorker(worker, name); });
}

void ThreadPool::runWorker(Worker& worker, std::string name) {
  nameCurrentThread(name);
  core::ScopedStopToken scope(worker.stop.get_token());
  std::unique_lock lock(mutex_);
  while (true) {
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        task();
      } catch (const core::InterruptedError&) {
        // interrupted by close(); the pool is going away
      } catch (const std::exception& e) {
        runtimeLogger().error("Task of pool %s failed: %s", options_.name.c_str(), e.what());
      } catch (...) {
        runtimeLogger().error("Task of pool %s failed with an unknown error", options_.name.c_str());
      }
      task = nullptr;  // destroy captures outside the lock
      lock.lock();
      continue;
    }
    if (shutdown_) break;
    ++idleWorkers_;
    auto ready = [this] { return !queue_.empty() || shutdown_; };
    bool woken = true;
    if (options_.keepAlive > std::chrono::nanoseconds::zero()) {
      woken = workAvailable_.wait_until(lock, core::deadlineAfter(options_.keepAlive), ready);
    } else {
      workAvailable_.wait(lock, ready);
    }
    --idleWorkers_;
    if (!woken) break;
  }
  worker.finished = true;
  --liveWorkers_;
  workerEnded_.notify_all();
}

void ThreadPool::reapFinished(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->finished && it->thread.get_id() != std::this_thread::get_id()) {
      done.push_back(std::move(it->thread));
      it = workers_.erase(it);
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
  std::lock_guard lock(mutex_);
  shutdown_ = true;
  workAvailable_.notify_all();
}

bool ThreadPool::awaitTermination(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mutex_);
  bool ended = detail::waitForThreads(lock, workerEnded_, timeout, [this] { return liveWorkers_ == 0; });
  if (ended) reapFinished(lock);
  return ended;
}

bool ThreadPool::close(std::chrono::nanoseconds timeout) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    dropped.swap(queue_);
    for (auto& worker : workers_) worker.stop.request_stop();
    workAvailable_.notify_all();
  }
  dropped.clear();
  std::unique_lock lock(mutex_);
  bool onOwnThread = false;
  for (const auto& worker : workers_) {
    if (!worker.finished && worker.thread.get_id() == std::this_thread::get_id()) onOwnThread = true;
  }
  int ownThread = onOwnThread ? 1 : 0;
  bool ended =
      detail::waitForThreads(lock, workerEnded_, timeout, [this, ownThread] { return liveWorkers_ <= ownThread; });
  if (ended) reapFinished(lock);
  return ended && !onOwnThread;
}

int ThreadPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return liveWorkers_;
}

std::size_t ThreadPool::queuedCount() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace tavo::runtime
