/*
 * Drives ScheduledThreadPool on real threads and the real clock, from due order through
 * cancellation to shutdown. Tasks report through promises, atomics or a locked vector, and the
 * test thread blocks on the matching future before it checks anything. Plain sleeps on the test
 * thread serve to show that something did not happen, or to let a worker wind down. Upper time
 * limits are loose (seconds) while lower bounds are exact, so a slow machine does not fail a test.
 */
#include "runtime/scheduled_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "core/logging.h"
#include "core/stopwatch.h"
#include "runtime/errors.h"

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;

TEST(ScheduledThreadPoolTest, RunsDelayedTasksInDueOrderOnNamedThreads) {
  ScheduledThreadPool pool({.name = "critical-scheduler", .threadName = [](int) { return "critical-scheduler"; }});
  std::mutex mutex;
  std::vector<int> order;
  std::promise<std::string> last;
  // Submitted as 60, 10 and 30 ms, so running in submission order would give 3, 1, 2 instead of 1,
  // 2, 3.
  pool.schedule(
      [&] {
        std::lock_guard lock(mutex);
        order.push_back(3);
        last.set_value(core::currentThreadName());
      },
      60ms);
  pool.schedule(
      [&] {
        std::lock_guard lock(mutex);
        order.push_back(1);
      },
      10ms);
  pool.schedule(
      [&] {
        std::lock_guard lock(mutex);
        order.push_back(2);
      },
      30ms);
  EXPECT_EQ(last.get_future().get(), "critical-scheduler");
  // The last task fulfils the promise while it still holds the mutex, so taking it here also waits
  // for that task's guard to be released.
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ScheduledThreadPoolTest, FixedRateRunsUntilCancelledAndKeepsItsScheduleAfterAFailure) {
  ScheduledThreadPool pool({.name = "timer"});
  std::atomic<int> runs{0};
  std::promise<void> fifth;
  auto task = pool.scheduleAtFixedRate(
      [&] {
        int run = ++runs;
        // Runs 3 to 5 must still come after this throw. If a failure ended the schedule, the wait
        // on the fifth run would time out.
        if (run == 2) throw std::runtime_error("one bad run");
        // Tested for equality because a sixth run may start before the cancel, and setting the
        // promise twice would throw.
        if (run == 5) fifth.set_value();
      },
      0ms, 5ms);
  EXPECT_EQ(fifth.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(task->cancel(false));
  EXPECT_FALSE(task->cancel(false));
  EXPECT_TRUE(task->isCancelled());
  EXPECT_TRUE(task->isDone());
  // A plain cancel does not wait for a run under way, so the count is sampled only after a pause.
  // The next 30 ms would hold about six periods of 5 ms.
  std::this_thread::sleep_for(20ms);
  int after = runs;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(runs, after);
}

TEST(ScheduledThreadPoolTest, FixedDelayCountsFromTheEndOfEachRun) {
  ScheduledThreadPool pool({.name = "delay"});
  core::Stopwatch clock;
  std::vector<std::int64_t> starts;
  std::promise<void> third;
  auto task = pool.scheduleWithFixedDelay(
      [&] {
        starts.push_back(clock.nanoTime());
        std::this_thread::sleep_for(20ms);
        if (starts.size() == 3) third.set_value();
      },
      0ms, 10ms);
  third.get_future().wait();
  task->cancel(false);
  // 20 ms of sleep inside the run plus the 10 ms delay make 30 ms between starts. Counting the
  // delay from the start of a run would give only about 20 ms.
  EXPECT_GE(starts[1] - starts[0], 30'000'000);
  EXPECT_GE(starts[2] - starts[1], 30'000'000);
}

TEST(ScheduledThreadPoolTest, PlainCancelLetsARunFinishAndCloseInterruptsIt) {
  ScheduledThreadPool pool({.name = "poller", .threads = 2});
  std::promise<void> started;
  std::promise<bool> interrupted;
  auto task = pool.schedule(
      [&] {
        started.set_value();
        try {
          core::Stopwatch().sleep(30s);
          interrupted.set_value(false);
        } catch (const core::InterruptedError&) {
          interrupted.set_value(true);
        }
      },
      0ms);
  started.get_future().wait();
  EXPECT_TRUE(task->cancel(false));
  auto result = interrupted.get_future();
  // The timeout shows that the task is still in its 30 s sleep although its handle already counts
  // as cancelled.
  EXPECT_EQ(result.wait_for(30ms), std::future_status::timeout);
  EXPECT_FALSE(task->cancel(true));  // cancelled already: no second chance to interrupt
  // Closing within 5 s is possible only if the sleeping task is interrupted, which the result then
  // confirms.
  EXPECT_TRUE(pool.close(5s));
  EXPECT_TRUE(result.get());
}

TEST(ScheduledThreadPoolTest, ARunIsInterruptedByCancelTrue) {
  ScheduledThreadPool pool({.name = "poller"});
  std::promise<void> started;
  std::promise<bool> interrupted;
  auto task = pool.scheduleAtFixedRate(
      [&] {
        started.set_value();
        try {
          core::Stopwatch().sleep(30s);
          interrupted.set_value(false);
        } catch (const core::InterruptedError&) {
          interrupted.set_value(true);
        }
      },
      0ms, 1ms);
  started.get_future().wait();
  EXPECT_TRUE(task->cancel(true));
  EXPECT_TRUE(interrupted.get_future().get());
}

TEST(ScheduledThreadPoolTest, CloseDropsPendingTasksAndRejectsNewOnes) {
  ScheduledThreadPool pool({.name = "closing"});
  std::atomic<bool> ran{false};
  auto task = pool.schedule([&] { ran = true; }, 50ms);
  EXPECT_EQ(pool.pendingCount(), 1u);
  EXPECT_TRUE(pool.close(1s));
  EXPECT_TRUE(task->isCancelled());
  EXPECT_THROW(pool.schedule([] {}, 0ms), RejectedError);
  // 80 ms passes the 50 ms at which the dropped task was due.
  std::this_thread::sleep_for(80ms);
  EXPECT_FALSE(ran);
  // The pool is closed by now, yet a zero period is reported as a bad argument: that check comes
  // before the refusal.
  EXPECT_THROW(pool.scheduleAtFixedRate([] {}, 0ms, 0ms), std::invalid_argument);
}

// A component whose last owner lets go on its own input thread destroys that thread's pool from inside a task.
TEST(ScheduledThreadPoolTest, APoolDestroyedFromItsOwnTaskLetsThatTaskFinish) {
  auto pool = std::make_shared<ScheduledThreadPool>(PoolOptions{.name = "self-owned", .threads = 2});
  std::promise<std::string> finished;
  // The task clears the inner pointer in place, so the outer one still held by this test does not
  // keep the pool alive.
  auto owner = std::make_shared<std::shared_ptr<ScheduledThreadPool>>(pool);
  pool->schedule(
      [owner, &finished] {
        owner->reset();  // the pool's destructor runs here, on the pool's own thread
        // Reached only when the destructor has returned, so it must not wait for the thread it
        // runs on.
        finished.set_value(core::currentThreadName());
      },
      1ms);
  pool.reset();
  auto future = finished.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(future.get().rfind("self-owned-", 0), 0u);
  std::this_thread::sleep_for(20ms);  // the detached worker ends on the state it shares
}

}  // namespace
}  // namespace tavo::runtime
