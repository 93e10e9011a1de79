/*
 * Checks the serial executors over three kinds of parent: a real thread pool, an inline one and a
 * virtual-time scheduler. Over the pool, promises hold tasks at known points so that overlap,
 * order and closing can be observed. Under virtual time nothing runs until the test calls runDue
 * or advanceBy, and then it runs on the test's own thread, so those tests need no locks and can
 * expect exact times. The scheduled variant is tested through a fixture that records each run with
 * its virtual millisecond.
 */
#include "runtime/serial_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/errors.h"
#include "runtime/thread_pool.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;

// Wrapped around each task: fails when two tasks of the sequence run at once.
class OverlapProbe {
 public:
  void enter() {
    // The value before the increment is the number of tasks already inside, so anything but 0 is
    // an overlap. The flag stays set, which lets the test check it once at the end.
    if (inside_.fetch_add(1) != 0) overlapped_ = true;
    std::this_thread::yield();  // widen the window a racing task would hit
  }
  void leave() { inside_.fetch_sub(1); }
  bool overlapped() const { return overlapped_; }

 private:
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
};

TEST(SerialExecutorTest, TasksFromManyThreadsRunOneAtATimeInEachProducersOrderOnAPool) {
  ThreadPool pool(PoolOptions{.name = "serial-test", .threads = 6});
  SerialExecutor serial(pool);
  OverlapProbe probe;
  constexpr int kProducers = 4;
  // 4 x 500 tasks at up to 32 a turn take at least 63 turns, so the sequence keeps handing itself
  // back to the pool and may change threads in between.
  constexpr int kTasks = 500;
  std::vector<std::vector<int>> seen(kProducers);  // touched by the sequence only
  std::atomic<int> left{kProducers * kTasks};
  std::promise<void> allRan;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kTasks; ++i) {
        serial.execute([&, p, i] {
          probe.enter();
          EXPECT_TRUE(serial.isCurrent());
          seen[p].push_back(i);
          probe.leave();
          // fetch_sub returns the count before the decrement, so exactly one task, the last, sees
          // 1 and sets the promise.
          if (left.fetch_sub(1) == 1) allRan.set_value();
        });
      }
    });
  }
  for (auto& producer : producers) producer.join();
  ASSERT_EQ(allRan.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(probe.overlapped());
  EXPECT_FALSE(serial.isCurrent());
  // Only the order within one producer is fixed; how the four interleave is left to chance.
  for (const auto& order : seen) {
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(order[i], i);
  }
}

TEST(SerialExecutorTest, OverAnInlineParentASecondSubmitterDoesNotWaitAndTheThreadInsideRunsItsTask) {
  InlineExecutor inlineParent;
  SerialExecutor serial(inlineParent);
  std::promise<void> firstInside;
  std::promise<void> releaseFirst;
  std::vector<std::string> runs;  // touched by the sequence only
  std::thread::id firstThread;
  // Needs a thread of its own: over an inline parent, execute() returns only when the queue has
  // been drained.
  auto first = std::async(std::launch::async, [&] {
    serial.execute([&] {
      firstThread = std::this_thread::get_id();
      firstInside.set_value();
      releaseFirst.get_future().wait();
      runs.push_back("first");
    });
  });
  // From here a drain is known to be under way, so the next execute() only queues its task.
  firstInside.get_future().wait();
  std::thread::id secondThread;
  serial.execute([&] {  // returns at once: the first task still runs
    secondThread = std::this_thread::get_id();
    runs.push_back("second");
  });
  // The first task is held at its promise and nothing else writes to this vector, so reading it
  // here does not race.
  EXPECT_TRUE(runs.empty());
  releaseFirst.set_value();
  // Returns after the drain on that thread has run the second task too, which makes the vector and
  // both thread ids ready to read.
  first.get();
  EXPECT_EQ(runs, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(secondThread, firstThread);
  // Many tasks queued behind a running one run in the same turn, without nesting a call per task.
  int count = 0;
  serial.execute([&] {
    // 1000 is far above the 32 tasks of a normal turn, which an inline parent ignores. The outer
    // execute() returns with the queue empty, so the count can be read at once.
    for (int i = 0; i < 1000; ++i) serial.execute([&] { ++count; });
  });
  EXPECT_EQ(count, 1000);
}

TEST(SerialExecutorTest, OnVirtualTimeTasksWaitForTheParentAndAThrowingTaskDoesNotStopTheSequence) {
  VirtualTimeScheduler scheduler;
  SerialExecutor first(scheduler);
  SerialExecutor second(scheduler);
  std::vector<std::string> runs;
  first.execute([&] { runs.push_back("a"); });
  // The throw is caught and logged around the single task, so the drain goes on to the next one.
  first.execute([] { throw std::runtime_error("boom"); });
  first.execute([&] {
    runs.push_back("b");
    // A task of another sequence, run inline, sees only its own sequence as current.
    EXPECT_TRUE(first.isCurrent());
    EXPECT_FALSE(second.isCurrent());
    second.execute([&] {
      EXPECT_TRUE(second.isCurrent());
      EXPECT_FALSE(first.isCurrent());
      runs.push_back("c");
    });
  });
  EXPECT_TRUE(runs.empty());
  scheduler.runDue();
  EXPECT_EQ(runs, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SerialExecutorTest, CloseDropsWhatHasNotStartedRefusesNewTasksAndWaitsForTheRunningOne) {
  ThreadPool pool(PoolOptions{.name = "serial-close", .threads = 2});
  auto serial = std::make_unique<SerialExecutor>(pool);
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<bool> finished{false};
  std::atomic<bool> droppedRan{false};
  serial->execute([&] {
    started.set_value();
    release.get_future().wait();
    finished = true;
  });
  serial->execute([&] { droppedRan = true; });
  // Without this wait close() could find the first task still queued and drop it as well.
  started.get_future().wait();

  auto closing = std::async(std::launch::async, [&] { serial->close(); });
  EXPECT_EQ(closing.wait_for(50ms), std::future_status::timeout);  // still inside the first task
  release.set_value();
  closing.get();
  EXPECT_TRUE(finished);
  EXPECT_THROW(serial->execute([] {}), RejectedError);
  serial.reset();
  pool.close();
  EXPECT_FALSE(droppedRan);
}

TEST(SerialExecutorTest, ClosingFromItsOwnTaskDoesNotWaitForItself) {
  VirtualTimeScheduler scheduler;
  SerialExecutor serial(scheduler);
  bool after = false;
  // On its own sequence close() skips the wait for the running task, which is this one and could
  // never finish. It still empties the queue, so the second task is dropped.
  serial.execute([&] { serial.close(); });
  serial.execute([&] { after = true; });
  scheduler.runDue();
  EXPECT_FALSE(after);
}

class SerialScheduledExecutorTest : public ::testing::Test {
 protected:
  std::function<void()> record(const std::string& label) {
    return [this, label] {
      EXPECT_TRUE(serial.isCurrent());
      // Nanoseconds are cut to whole milliseconds: a run at 180'000'000 ns is recorded as
      // "once@180".
      runs.push_back(label + "@" + std::to_string(scheduler.nanoTime() / 1'000'000));
    };
  }

  // Declared before the executor that refers to it, so it is destroyed after it.
  VirtualTimeScheduler scheduler;
  SerialScheduledExecutor serial{scheduler};
  std::vector<std::string> runs;
};

TEST_F(SerialScheduledExecutorTest, DelayedPeriodicAndImmediateTasksShareOneSequenceOnTheParentsClock) {
  auto once = serial.schedule(record("once"), 180ms);
  auto rate = serial.scheduleAtFixedRate(record("rate"), 0ms, 100ms);
  serial.scheduleWithFixedDelay(
      [this] {
        runs.push_back("delay@" + std::to_string(scheduler.nanoTime() / 1'000'000));
        scheduler.clock().sleep(30ms);  // the next run counts from the end of this one
      },
      10ms, 100ms);
  // Comes before "rate@0" although submitted later: a timer joins the sequence only when it fires,
  // and this task is queued right away.
  serial.execute(record("now"));
  scheduler.advanceBy(250ms);
  // The delayed task starts at 10, sleeps until 40 and so returns at 140; its third run would be
  // at 270, past the 250 ms covered here.
  EXPECT_EQ(runs,
            (std::vector<std::string>{"now@0", "rate@0", "delay@10", "rate@100", "delay@140", "once@180", "rate@200"}));
  EXPECT_TRUE(once->isDone());
  EXPECT_FALSE(once->cancel(false));  // already ran
  // A periodic task counts as done only once it is cancelled, however often it has run.
  EXPECT_FALSE(rate->isDone());
}

TEST_F(SerialScheduledExecutorTest, CancelStopsARunEvenWhenItsTimerHasAlreadyFired) {
  auto later = serial.schedule(record("later"), 100ms);
  EXPECT_TRUE(later->cancel(false));
  EXPECT_FALSE(later->cancel(false));
  EXPECT_TRUE(later->isCancelled());
  // Both timers fire at 50 ms, the cancel's first: the tick's run is already queued behind it when it cancels.
  std::shared_ptr<TaskHandle> ticks;
  // Captures the pointer by reference because it is assigned on the next line. Scheduling this one
  // first is what puts the cancel ahead of the tick at 50 ms.
  serial.schedule([&] { ticks->cancel(false); }, 50ms);
  ticks = serial.scheduleAtFixedRate(record("tick"), 50ms, 50ms);
  scheduler.advanceBy(300ms);
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(ticks->isDone());
}

TEST_F(SerialScheduledExecutorTest, CloseCancelsEveryTimerAndRefusesNewWork) {
  serial.scheduleAtFixedRate(record("tick"), 0ms, 10ms);
  serial.schedule(record("once"), 20ms);
  // Stops between the tick at 0 and the one due at 10, so both timers are pending when close() is
  // called.
  scheduler.advanceBy(5ms);
  serial.close();
  scheduler.advanceBy(100ms);
  EXPECT_EQ(runs, (std::vector<std::string>{"tick@0"}));
  // Shows that close() reached the parent's own timers rather than leaving them to fire into a
  // closed sequence.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  EXPECT_THROW(serial.schedule([] {}, 1ms), RejectedError);
  EXPECT_THROW(serial.execute([] {}), RejectedError);
}

TEST(SerialScheduledExecutorOnARunnerTest, TimersWaitOnTheClockAndRunOnTheRunnersThreads) {
  VirtualTimeScheduler clock;
  ThreadPool runner(PoolOptions{.name = "runner-test", .threads = 1});
  SerialScheduledExecutor serial(clock, runner);
  std::promise<std::thread::id> ran;
  serial.schedule([&] { ran.set_value(std::this_thread::get_id()); }, 100ms);
  clock.advanceBy(99ms);
  auto future = ran.get_future();
  // The runner is a real thread, so a run that came too early needs some real time to show.
  EXPECT_EQ(future.wait_for(50ms), std::future_status::timeout) << "ran before its time";
  clock.advanceBy(1ms);
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id()) << "ran on the clock's thread";
  EXPECT_EQ(clock.pendingCount(), 0u);
  // The promise is declared after the executor and would be destroyed first, so closing here waits
  // for the task that sets it to return.
  serial.close();
}

#ifndef NDEBUG
TEST(SequenceCheckDeathTest, ACallOffTheSequenceAborts) {
  // This style runs the death test in a freshly started process instead of relying on a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  VirtualTimeScheduler scheduler;
  SerialExecutor serial(scheduler);
  serial.execute([&] { TAVO_DCHECK_ON_SEQUENCE(serial); });
  scheduler.runDue();  // on the sequence: passes
  // The pattern is matched against stderr, where the check prints the macro's argument as written,
  // here "serial".
  EXPECT_DEATH(TAVO_DCHECK_ON_SEQUENCE(serial), "called off the sequence of serial");
}
#endif

}  // namespace
}  // namespace tavo::runtime
