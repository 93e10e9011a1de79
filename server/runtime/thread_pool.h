#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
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

  const std::string& name() const;
  int threadCount() const;
  std::size_t queuedCount() const;

 private:
  // Everything the workers use. They share it with the pool, so that a pool destroyed from one of its own tasks
  // leaves that worker something to return to.
  struct State;

  static void startWorker(const std::shared_ptr<State>& state);  // caller holds the state's lock
  static void reapFinished(State& state, std::unique_lock<std::mutex>& lock);

  std::shared_ptr<State> state_;
};

namespace detail {
std::string poolThreadName(const PoolOptions& options, int index);
bool waitForThreads(std::unique_lock<std::mutex>& lock, std::condition_variable& ended,
                    std::chrono::nanoseconds timeout, const std::function<bool()>& allEnded);
}  // namespace detail

}  // namespace tavo::runtime
