/*
 * Checks that a one-shot task handed to an executor ends in one of three ways: the task runs, its
 * fallback runs, or it was cancelled and neither does. Virtual time covers running and cancelling;
 * closing a real thread pool makes it drop a waiting task and refuse a later one.
 */
#include "input/source_tasks.h"

#include <gtest/gtest.h>

#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::input {
namespace {

using namespace std::chrono_literals;

struct Outcome {
  int runs = 0;
  int fallbacks = 0;
};

TEST(SourceTasksTest, TheFallbackRunsExactlyWhenTheTaskCannotRun) {
  Outcome ran, refused, dropped, cancelled;
  {
    runtime::VirtualTimeScheduler scheduler;
    scheduleOrElse(
        scheduler, [&] { ++ran.runs; }, 1ms, [&] { ++ran.fallbacks; });
    scheduleOrElse(
        scheduler, [&] { ++cancelled.runs; }, 1ms, [&] { ++cancelled.fallbacks; })
        ->cancel(false);
    scheduler.advanceBy(1ms);
  }
  {
    runtime::ScheduledThreadPool pool({"tasks-test", 1});
    // The hour's delay keeps the task waiting until close(), so it is dropped there and never
    // comes due.
    scheduleOrElse(
        pool, [&] { ++dropped.runs; }, 1h, [&] { ++dropped.fallbacks; });
    pool.close();
    executeOrElse(
        pool, [&] { ++refused.runs; }, [&] { ++refused.fallbacks; });
  }
  EXPECT_EQ(ran.runs, 1);
  EXPECT_EQ(ran.fallbacks, 0);
  EXPECT_EQ(cancelled.runs + cancelled.fallbacks, 0) << "calling a task off calls off its fallback too";
  EXPECT_EQ(dropped.runs, 0);
  EXPECT_EQ(dropped.fallbacks, 1);
  EXPECT_EQ(refused.runs, 0);
  EXPECT_EQ(refused.fallbacks, 1);
}

TEST(SourceTasksTest, RunOnDropSchedulerRunsDroppedTasksAtOnce) {
  auto pool = std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{"drop-test", 1});
  RunOnDropScheduler scheduler(pool);
  int runs = 0;
  scheduler.schedule([&] { ++runs; }, 1h);
  // The dropped task has run by the time close() returns, so the plain int can be read at once.
  pool->close();
  EXPECT_EQ(runs, 1);
  scheduler.schedule([&] { ++runs; }, 1h);
  EXPECT_EQ(runs, 2) << "a refused task runs on the caller's thread";
}

}  // namespace
}  // namespace tavo::input
