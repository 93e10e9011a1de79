/*
 * Exercises the pool with real threads: starting on demand, ending when idle, closing, failing
 * tasks and destruction from within. Promises and a latch bring tasks to a known point before the
 * checks are made, and the limits of several seconds only bound a run that goes wrong.
 */
#include "runtime/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <set>

#include "core/logging.h"
#include "core/stopwatch.h"
#include "runtime/errors.h"

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;

// The first two tasks block until released, so both threads are taken: of four tasks, two run and
// two stay queued. Neither is released before both have reached the latch, so they must be on
// different threads and both names get recorded.
TEST(ThreadPoolTest, StartsNamedThreadsOnDemandUpToTheLimit) {
  ThreadPool pool({.name = "pose", .threads = 2});
  EXPECT_EQ(pool.threadCount(), 0);

  std::latch bothRunning(2);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::mutex mutex;
  std::set<std::string> names;
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    pool.execute([&, i] {
      {
        std::lock_guard lock(mutex);
        names.insert(core::currentThreadName());
      }
      if (i < 2) {
        bothRunning.count_down();
        released.wait();
      }
      ++done;
    });
  }
  bothRunning.wait();
  EXPECT_EQ(pool.threadCount(), 2);
  EXPECT_EQ(pool.queuedCount(), 2u);
  release.set_value();
  pool.shutdown();
  EXPECT_TRUE(pool.awaitTermination(5s));
  EXPECT_EQ(done, 4);
  EXPECT_EQ(names, (std::set<std::string>{"pose-1", "pose-2"}));
  EXPECT_THROW(pool.execute([] {}), RejectedError);
}

// Shrinks to no thread at all, then shows that a later task starts a new one, numbered 2 although
// the first has gone.
TEST(ThreadPoolTest, IdleThreadsEndAfterKeepAlive) {
  ThreadPool pool({.name = "elastic", .threads = 3, .keepAlive = 20ms});
  std::promise<void> ran;
  pool.execute([&] { ran.set_value(); });
  ran.get_future().wait();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (pool.threadCount() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(pool.threadCount(), 0);

  std::promise<std::string> again;
  pool.execute([&] { again.set_value(core::currentThreadName()); });
  EXPECT_EQ(again.get_future().get(), "elastic-2");  // running numbers keep counting
}

TEST(ThreadPoolTest, CloseDropsQueuedTasksAndInterruptsRunningOnes) {
  ThreadPool pool({.name = "worker", .threads = 1});
  std::promise<void> started;
  std::promise<bool> interrupted;
  pool.execute([&] {
    started.set_value();
    try {
      core::Stopwatch().sleep(30s);
      interrupted.set_value(false);
    } catch (const core::InterruptedError&) {
      interrupted.set_value(true);
      throw;
    }
  });
  std::atomic<bool> queuedRan{false};
  pool.execute([&] { queuedRan = true; });
  // Closing before the first task has begun would drop it with the queue and leave the promise
  // unset.
  started.get_future().wait();

  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pool.close(5s));
  // Far below the 30 s the task would otherwise sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(interrupted.get_future().get());
  EXPECT_FALSE(queuedRan);
}

TEST(ThreadPoolTest, CloseJoinsWithinItsBoundAndReportsATaskThatIgnoresInterruption) {
  // Declared before the pool, so it still exists when the pool's destructor waits for the task
  // that reads it.
  std::atomic<bool> stop{false};
  ThreadPool pool({.name = "stubborn", .threads = 1});
  std::promise<void> started;
  pool.execute([&] {
    started.set_value();
    while (!stop) std::this_thread::sleep_for(1ms);
  });
  started.get_future().wait();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(pool.close(30ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  stop = true;  // the destructor now joins it
}

TEST(ThreadPoolTest, AFailingTaskDoesNotKillItsThread) {
  ThreadPool pool({.name = "robust", .threads = 1});
  pool.execute([] { throw std::runtime_error("boom"); });
  std::promise<void> ran;
  // With a single thread allowed, this runs only if the worker that caught the exception carries
  // on.
  pool.execute([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

// The last owner of a pool may let go of it inside one of the pool's tasks.
TEST(ThreadPoolTest, APoolDestroyedFromItsOwnTaskLetsThatTaskFinish) {
  auto pool = std::make_shared<ThreadPool>(PoolOptions{.name = "self-owned", .threads = 2});
  std::promise<void> finished;
  // The task empties this holder to give up its reference while it is still running; a pool
  // captured directly would be held until the task object is destroyed.
  auto owner = std::make_shared<std::shared_ptr<ThreadPool>>(pool);
  pool->execute([owner, &finished] {
    owner->reset();  // the pool's destructor runs here, on the pool's own thread
    finished.set_value();
  });
  pool.reset();
  EXPECT_EQ(finished.get_future().wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_for(20ms);  // the detached worker ends on the state it shares
}

}  // namespace
}  // namespace tavo::runtime
