/*
 * Checks a scheduler whose clock moves only as tests advance it or as a task sleeps on it, so long
 * delays cost almost no real time. The tests queue labelled recorders, advance the clock and
 * compare the labels and virtual times in `runs`; one also blocks other threads on the same clock.
 */
#include "runtime/virtual_time_scheduler.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/interruption.h"

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;

class VirtualTimeSchedulerTest : public ::testing::Test {
 protected:
  // Records "<label>@<virtual millis>" for each run.
  std::function<void()> record(const std::string& label) {
    // The label is captured by copy because the function runs after the argument is gone; the time
    // is read at the run, not when it is queued.
    return [this, label] { runs.push_back(label + "@" + std::to_string(scheduler.nanoTime() / 1'000'000)); };
  }

  VirtualTimeScheduler scheduler;
  std::vector<std::string> runs;
};

TEST_F(VirtualTimeSchedulerTest, AdvancingRunsDueWorkInOrderWithTheClockAtEachDueTime) {
  scheduler.schedule(record("c"), 300ms);
  scheduler.schedule(record("a"), 100ms);
  scheduler.schedule(record("b1"), 200ms);
  scheduler.schedule(record("b2"), 200ms);  // same due time: submission order
  scheduler.execute(record("now"));

  // Due by 250 ms are the immediate run and those at 100, 200 and 200; the one at 300 stays
  // pending.
  EXPECT_EQ(scheduler.advanceBy(250ms), 4u);
  EXPECT_EQ(runs, (std::vector<std::string>{"now@0", "a@100", "b1@200", "b2@200"}));
  EXPECT_EQ(scheduler.nanoTime(), 250'000'000);
  EXPECT_EQ(scheduler.clock().nanoTime(), 250'000'000);
  EXPECT_EQ(scheduler.pendingCount(), 1u);
  scheduler.advanceBy(50ms);
  EXPECT_EQ(runs.back(), "c@300");
  EXPECT_THROW(scheduler.advanceBy(-1ms), std::invalid_argument);
}

TEST_F(VirtualTimeSchedulerTest, FixedRateCatchesUpAndWorkScheduledByARunRunsInTheSameAdvance) {
  auto ticks = scheduler.scheduleAtFixedRate(record("tick"), 0ms, 100ms);
  // Runs at 120 and queues the follow-up for 170, still inside this 350 ms advance.
  scheduler.schedule([this] { scheduler.schedule(record("follow-up"), 50ms); }, 120ms);
  scheduler.advanceBy(350ms);
  EXPECT_EQ(runs, (std::vector<std::string>{"tick@0", "tick@100", "follow-up@170", "tick@200", "tick@300"}));
  runs.clear();
  ticks->cancel(false);
  scheduler.advanceBy(1s);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(VirtualTimeSchedulerTest, SleepInsideATaskSpendsVirtualTimeAndFixedDelayCountsFromTheEnd) {
  scheduler.scheduleWithFixedDelay(
      [this] {
        runs.push_back(std::to_string(scheduler.nanoTime() / 1'000'000));
        scheduler.clock().sleep(30ms);
      },
      10ms, 100ms);
  scheduler.advanceBy(300ms);
  // The run at 10 sleeps until 40, so the next starts at 40 + 100 = 140; that one ends at 170,
  // giving 270.
  EXPECT_EQ(runs, (std::vector<std::string>{"10", "140", "270"}));
  EXPECT_EQ(scheduler.nanoTime(), 300'000'000);
}

TEST_F(VirtualTimeSchedulerTest, ClockSleepOnAnotherThreadWaitsForTheTestToAdvance) {
  std::promise<void> asleep;
  auto sleeper = std::async(std::launch::async, [&] {
    asleep.set_value();
    scheduler.clock().sleep(100ms);
    return scheduler.nanoTime();
  });
  asleep.get_future().wait();
  // The promise is set just before the sleep, so this real pause lets the thread enter it while
  // the clock still reads 0.
  std::this_thread::sleep_for(5ms);
  scheduler.advanceBy(60ms);
  EXPECT_EQ(sleeper.wait_for(10ms), std::future_status::timeout);
  scheduler.advanceBy(40ms);
  EXPECT_EQ(sleeper.get(), 100'000'000);

  std::stop_source stop;
  auto interrupted = std::async(std::launch::async, [&] {
    core::ScopedStopToken scope(stop.get_token());
    scheduler.clock().sleep(1s);
  });
  std::this_thread::sleep_for(5ms);
  // The clock stays put here: the stop request ends the sleep, and the future carries the
  // exception to get().
  stop.request_stop();
  EXPECT_THROW(interrupted.get(), core::InterruptedError);
}

TEST_F(VirtualTimeSchedulerTest, CancelledWorkNeverRunsAndRunDueTakesOnlyWhatIsDue) {
  auto cancelled = scheduler.schedule(record("cancelled"), 10ms);
  scheduler.schedule(record("later"), 10ms);
  scheduler.execute(record("now"));
  EXPECT_TRUE(cancelled->cancel(false));
  EXPECT_EQ(scheduler.runDue(), 1u);
  EXPECT_EQ(runs, (std::vector<std::string>{"now@0"}));
  // An absolute time in nanoseconds (10 ms), not a step.
  scheduler.advanceTo(10'000'000);
  EXPECT_EQ(runs, (std::vector<std::string>{"now@0", "later@10"}));
}

}  // namespace
}  // namespace tavo::runtime
