#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "runtime/executor.h"

namespace tavo::runtime {

// How a pool names and sizes its threads.
struct PoolOptions {
  std::string name{};
  int threads = 1;
  // ThreadPool only: an idle thread ends after this long; zero keeps threads until the pool closes.
  std::chrono::nanoseconds keepAlive = std::chrono::nanoseconds::zero();
  // Name of the n-th thread started (n from 1); by default name + "-" + n.
  std::function<std::string(int)> threadName{};
};

// A named pool of worker threads that start on demand, up to `threads`, and run tasks in submission order.
// The composition root creates the general worker pool from it; prediction services own one each. Every
// task runs under its thread's stop token, which close() requests, so blocking waits in tasks end.
class ThreadPool : public Executor {
 public:
  explicit ThreadPool(PoolOptions options);
  ~ThreadPool() override;  // close(), then waits for every thread
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Executor
  void execute(std::function<void()> task) override;

  // No new tasks; queued tasks still run.
  void shutdown();
  // After shutdown(): waits until every thread has ended; false when the time ran out.
  bool awaitTermination(std::chrono::nanoseconds timeout);
  // No new tasks, queued tasks dropped, running tasks interrupted; waits at most `timeout` for the threads.
  bool close(std::chrono::nanoseconds timeout = std::chrono::seconds(5));

  const std::string& name() const { return options_.name; }
  int threadCount() const;
  std::size_t queuedCount() const;

 private:
  struct Worker {
    std::thread thread;
    std::stop_source stop;
    bool finished = false;
  };

  void startWorker();  // caller holds mutex_
  void runWorker(Worker& worker, std::string name);
  void reapFinished(std::unique_lock<std::mutex>& lock);

  PoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable workerEnded_;
  std::deque<std::function<void()>> queue_;
  std::list<Worker> workers_;
  int liveWorkers_ = 0;
  int idleWorkers_ = 0;
  int startedWorkers_ = 0;
  bool shutdown_ = false;
};

namespace detail {
std::string poolThreadName(const PoolOptions& options, int index);
bool waitForThreads(std::unique_lock<std::mutex>& lock, std::condition_variable& ended,
                    std::chrono::nanoseconds timeout, const std::function<bool()>& allEnded);
}  // namespace detail

}  // namespace tavo::runtime
