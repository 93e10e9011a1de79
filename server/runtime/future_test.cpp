/*
 * Tests Future and Promise along the paths a result can take: callbacks, chaining, recovery, a hop
 * to an executor, cancellation, time-outs, blocking waits and a dropped promise. Completing a
 * promise runs its callbacks on the same thread, so many checks can follow setValue() directly
 * without waiting. Time limits and delays are stepped by hand on a VirtualTimeScheduler, while the
 * race and interruption tests use real threads.
 */
#include "runtime/future.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/logging.h"
#include "core/stopwatch.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;

// Blocks until the future is done. A value and an error of an unrelated type both give false, so
// true proves the kind of failure.
template <typename E, typename T>
bool failsWith(const Future<T>& future) {
  try {
    future.get();
  } catch (const E&) {
    return true;
  } catch (...) {
  }
  return false;
}

TEST(FutureTest, CallbacksRunOnceOnTheCompletingThreadOrAtOnceWhenDone) {
  Promise<int> promise;
  auto future = promise.future();
  std::vector<int> seen;
  future.onComplete([&](const Future<int>& done) { seen.push_back(done.get()); });
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(promise.setValue(7));
  EXPECT_FALSE(promise.setValue(8));
  // The result is already there, so this callback runs inside onComplete() and adds 7 * 10 = 70
  // before the check.
  future.onComplete([&](const Future<int>& done) { seen.push_back(done.get() * 10); });
  EXPECT_EQ(seen, (std::vector<int>{7, 70}));
  EXPECT_EQ(future.get(), 7);
}

TEST(FutureTest, ThenChainsValuesFlattensFuturesAndPassesFailuresOn) {
  Promise<int> promise;
  Promise<std::string> inner;
  bool skipped = true;
  // The second step gets 1 + 1 = 2 and returns a future itself; chained stays pending until inner
  // delivers "n=", then holds "n=2".
  auto chained = promise.future().then([](int value) { return value + 1; }).then([&](int value) {
    skipped = false;
    return inner.future().then([value](std::string text) { return text + std::to_string(value); });
  });
  promise.setValue(1);
  EXPECT_FALSE(chained.isDone());
  inner.setValue("n=");
  EXPECT_EQ(chained.get(), "n=2");
  EXPECT_FALSE(skipped);

  bool called = false;
  auto failed = makeFailedFuture<int>(std::make_exception_ptr(std::runtime_error("camera offline"))).then([&](int) {
    called = true;
    return 0;
  });
  EXPECT_FALSE(called);
  EXPECT_TRUE(failsWith<std::runtime_error>(failed));

  auto thrown = makeReadyFuture().then([]() -> int { throw std::logic_error("bad reply"); });
  EXPECT_TRUE(failsWith<std::logic_error>(thrown));
  auto recovered = thrown.recover([](std::exception_ptr) { return -1; });
  EXPECT_EQ(recovered.get(), -1);
}

TEST(FutureTest, ViaHopsToTheExecutorsThread) {
  ThreadPool pool({.name = "general"});
  Promise<void> promise;
  std::promise<std::string> where;
  // Attached before setValue(): on a result already there the callback would run on the test
  // thread instead.
  promise.future().via(pool).onComplete([&](const Future<void>&) { where.set_value(core::currentThreadName()); });
  promise.setValue();
  EXPECT_EQ(where.get_future().get(), "general-1");
}

TEST(FutureTest, CancelReachesTheProducerThroughThenAndInterruptsARunningTask) {
  ThreadPool pool({.name = "job"});
  std::promise<void> started;
  std::atomic<bool> interrupted{false};
  auto job = runAsync(pool, [&] {
    started.set_value();
    try {
      core::Stopwatch().sleep(30s);
    } catch (const core::InterruptedError&) {
      interrupted = true;
      // Rethrown into runAsync(), whose setError() then comes too late: the cancellation has
      // already set the result.
      throw;
    }
    return 1;
  });
  auto derived = job.then([](int value) { return value * 2; });
  // Cancelling before the task starts would skip its body, and interrupted would stay false.
  started.get_future().wait();
  EXPECT_TRUE(derived.cancel());
  EXPECT_TRUE(derived.isCancelled());
  EXPECT_TRUE(job.isCancelled());
  EXPECT_TRUE(failsWith<CancelledError>(derived));
  // cancel() does not wait for the task to end, so the pool must finish before interrupted is
  // read.
  pool.shutdown();
  EXPECT_TRUE(pool.awaitTermination(5s));
  EXPECT_TRUE(interrupted);
}

TEST(FutureTest, WithTimeoutFailsAndCancelsTheSourceOrPassesAnEarlierResult) {
  VirtualTimeScheduler timer;
  Promise<int> slow;
  bool sourceCancelled = false;
  slow.onCancel([&] { sourceCancelled = true; });
  auto timed = slow.future().withTimeout(timer, 5s);
  timer.advanceBy(4999ms);
  EXPECT_FALSE(timed.isDone());
  // 4999 ms + 1 ms reaches the 5 s limit: the timer sets TimeoutError first and only then cancels
  // slow, so the cancellation cannot replace it.
  timer.advanceBy(1ms);
  EXPECT_TRUE(failsWith<TimeoutError>(timed));
  EXPECT_TRUE(sourceCancelled);
  EXPECT_FALSE(slow.setValue(1));

  Promise<int> quick;
  auto passed = quick.future().withTimeout(timer, 5s);
  quick.setValue(3);
  EXPECT_EQ(passed.get(), 3);
  EXPECT_EQ(timer.pendingCount(), 0u);  // the timer was cancelled with the result
}

TEST(FutureTest, TimeOutRacingCompletionYieldsExactlyOneOutcome) {
  ScheduledThreadPool timer({.name = "race", .threads = 2});
  constexpr int kRounds = 200;
  // The counts outlive their round because a result wakes waitFor() before its callbacks run; read
  // inside the loop, a count could still be 0.
  std::vector<std::shared_ptr<std::atomic<int>>> callbacks;
  for (int i = 0; i < kRounds; ++i) {
    Promise<int> promise;
    auto count = callbacks.emplace_back(std::make_shared<std::atomic<int>>(0));
    auto timed = promise.future().withTimeout(timer, 200us);
    timed.onComplete([count](const Future<int>&) { ++*count; });
    // Due at about the same moment as the time-out, and with two threads either may win; the later
    // result is refused.
    auto completer = timer.schedule([promise] { promise.setValue(1); }, 200us);
    ASSERT_TRUE(timed.waitFor(5s));
    if (timed.hasError()) {
      EXPECT_TRUE(failsWith<TimeoutError>(timed));
    } else {
      EXPECT_EQ(timed.get(), 1);
    }
  }
  EXPECT_TRUE(timer.close(5s));  // every callback has run once the threads are gone
  for (const auto& count : callbacks) EXPECT_EQ(*count, 1);
}

TEST(FutureTest, BlockingWaitsTimeOutAndHonourInterruption) {
  Promise<int> promise;
  auto future = promise.future();
  EXPECT_FALSE(future.waitFor(5ms));
  EXPECT_THROW(future.get(5ms), TimeoutError);
  EXPECT_FALSE(future.isDone());

  std::stop_source stop;
  std::thread waiter([&] {
    core::ScopedStopToken scope(stop.get_token());
    EXPECT_THROW(future.get(), core::InterruptedError);
  });
  std::this_thread::sleep_for(5ms);
  stop.request_stop();
  waiter.join();
}

TEST(FutureTest, ADroppedPromiseFailsItsFuture) {
  Future<int> orphan;
  {
    // The only copy dies with this block, and its PromiseCore then sets the error that get()
    // throws.
    Promise<int> promise;
    orphan = promise.future();
  }
  EXPECT_TRUE(failsWith<BrokenPromiseError>(orphan));

  VirtualTimeScheduler timer;
  auto ticked = delay(timer, 1s);
  timer.advanceBy(1s);
  EXPECT_TRUE(ticked.isDone());
  auto cancelled = delay(timer, 1s);
  // The hook set by delay() cancels the timer task, so nothing is left pending.
  cancelled.cancel();
  EXPECT_EQ(timer.pendingCount(), 0u);
}

}  // namespace
}  // namespace tavo::runtime
