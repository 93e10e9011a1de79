/*
 * Tests the simulated clock, whose time moves only by its own sleep calls, and the real one, which
 * truly waits. The real-clock tests use lower bounds for waits and generous upper bounds of one
 * second for early returns, so a slow machine does not fail them. Interruption is set up through a
 * ScopedStopToken on the thread that sleeps.
 */
#include "core/stopwatch.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/interruption.h"
#include "core/simulated_stopwatch.h"

namespace tavo::core {
namespace {

using namespace std::chrono_literals;

TEST(SimulatedStopwatchTest, SleepAdvancesVirtualTimeAtOnce) {
  SimulatedStopwatch clock;
  EXPECT_EQ(clock.nanoTime(), 0);
  clock.sleep(1500ms);
  EXPECT_EQ(clock.nanoTime(), 1'500'000'000);
  EXPECT_EQ(clock.elapsedTime(0), 1500ms);
  clock.sleep(0s);
  EXPECT_EQ(clock.nanoTime(), 1'500'000'000);

  auto before = std::chrono::steady_clock::now();
  // A hundred years still fit into 64-bit nanoseconds, which reach about 292 years.
  clock.sleep(std::chrono::hours(24 * 365 * 100));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
}

TEST(SimulatedStopwatchTest, ElapsedTimeOfCurrentAndFutureStarts) {
  SimulatedStopwatch clock;
  clock.sleep(2s);
  EXPECT_EQ(clock.elapsedTime(clock.nanoTime()), 0ns);
  EXPECT_EQ(clock.elapsedTime(clock.nanoTime() + 250'000'000), -250ms);
}

TEST(SimulatedStopwatchTest, NegativeSleepMovesBackAndOverflowLeavesTimeUnchanged) {
  SimulatedStopwatch clock;
  clock.sleep(-3ns);
  EXPECT_EQ(clock.nanoTime(), -3);

  // From -3 this leads to INT64_MAX - 13, so 20 more would pass the maximum by 7. The throw must
  // come before the time is changed.
  clock.sleep(std::chrono::nanoseconds(INT64_MAX - 10));
  EXPECT_EQ(clock.nanoTime(), INT64_MAX - 13);
  EXPECT_THROW(clock.sleep(20ns), std::overflow_error);
  EXPECT_EQ(clock.nanoTime(), INT64_MAX - 13);
}

TEST(SimulatedStopwatchTest, IgnoresInterruption) {
  std::stop_source stop;
  stop.request_stop();
  ScopedStopToken scope(stop.get_token());
  SimulatedStopwatch clock;
  EXPECT_NO_THROW(clock.sleep(1s));
  EXPECT_EQ(clock.nanoTime(), 1'000'000'000);
}

TEST(StopwatchTest, InstancesShareOneTimeLine) {
  Stopwatch first;
  Stopwatch second;
  auto a = first.nanoTime();
  auto b = second.nanoTime();
  auto c = first.nanoTime();
  // The readings are taken in the order a, b, c across two instances, which would fail if each had
  // its own origin.
  EXPECT_LE(a, b);
  EXPECT_LE(b, c);
  EXPECT_GE(second.elapsedTime(a), 0ns);
}

TEST(StopwatchTest, SleepWaitsAtLeastTheDurationAndNegativeReturnsAtOnce) {
  Stopwatch clock;
  auto start = clock.nanoTime();
  clock.sleep(20ms);
  EXPECT_GE(clock.elapsedTime(start), 20ms);

  start = clock.nanoTime();
  clock.sleep(-5s);
  EXPECT_LT(clock.elapsedTime(start), 1s);  // not the five seconds, with room for a loaded machine
}

TEST(StopwatchTest, InterruptionEndsSleepWithInterruptedError) {
  Stopwatch clock;
  std::stop_source stop;
  std::promise<void> asleep;
  auto sleeper = std::async(std::launch::async, [&] {
    ScopedStopToken scope(stop.get_token());
    asleep.set_value();
    clock.sleep(30s);
  });
  asleep.get_future().wait();
  // The promise is set just before sleep is called, so this pause gives the thread time to enter
  // the wait. Should it be later than that, sleep still throws, from its check at the start.
  std::this_thread::sleep_for(5ms);
  auto start = clock.nanoTime();
  stop.request_stop();
  // get() rethrows here what ended the sleeper's body on its own thread.
  EXPECT_THROW(sleeper.get(), InterruptedError);
  EXPECT_LT(clock.elapsedTime(start), 1s);
}

TEST(StopwatchTest, AlreadyInterruptedThreadFailsAtOnce) {
  std::stop_source stop;
  stop.request_stop();
  ScopedStopToken scope(stop.get_token());
  Stopwatch clock;
  EXPECT_THROW(clock.sleep(10s), InterruptedError);
  // The stop is still requested, but a negative duration returns before the token is looked at.
  EXPECT_NO_THROW(clock.sleep(-1s));
}

}  // namespace
}  // namespace tavo::core
