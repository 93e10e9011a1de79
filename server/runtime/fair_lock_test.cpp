/*
 * Exercises FairLock from several threads: first-come order, re-entrancy, timed and interrupted
 * waits, and the wait that ignores a stop. Where a rival thread must be queued before the test
 * unlocks or requests a stop, waitForQueue() makes sure of it. std::async carries a rival's
 * result, or its exception, back to the test thread.
 */
#include "runtime/fair_lock.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/interruption.h"

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;

void waitForQueue(const FairLock& lock, int length) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (lock.queueLength() < length && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(lock.queueLength(), length);
}

TEST(FairLockTest, WaitersGetTheLockInTheOrderTheyAskedAndNobodyBargesIn) {
  FairLock lock;
  lock.lock();
  std::mutex orderMutex;
  std::vector<int> order;
  std::promise<void> checked;
  auto barged = checked.get_future().share();
  std::vector<std::thread> waiters;
  for (int i = 0; i < 5; ++i) {
    waiters.emplace_back([&, i] {
      std::unique_lock guard(lock);
      {
        std::lock_guard record(orderMutex);
        order.push_back(i);
      }
      // Waiter 0 keeps the lock until the main thread has tried to barge in; otherwise all five
      // could be done by then and try_lock() would rightly succeed.
      if (i == 0) barged.wait();
    });
    // Starting the next thread only once this one is queued fixes the arrival order that the final
    // check expects.
    waitForQueue(lock, i + 1);
  }
  lock.unlock();
  // The lock went to the first waiter at unlock, before it even woke up.
  EXPECT_FALSE(lock.try_lock());
  checked.set_value();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(FairLockTest, IsReentrantAndOnlyTheHolderMayUnlock) {
  FairLock lock;
  lock.lock();
  EXPECT_TRUE(lock.try_lock());
  EXPECT_TRUE(lock.try_lock_for(1ms));
  EXPECT_EQ(lock.holdCount(), 3);
  auto other = std::async(std::launch::async, [&] {
    bool got = lock.try_lock();
    EXPECT_THROW(lock.unlock(), std::invalid_argument);
    return got;
  });
  EXPECT_FALSE(other.get());
  // Three holds need three unlocks: after these two the count is 1, so the lock is still held.
  lock.unlock();
  lock.unlock();
  EXPECT_TRUE(lock.isHeldByCurrentThread());
  lock.unlock();
  EXPECT_FALSE(lock.isHeldByCurrentThread());
  EXPECT_THROW(lock.unlock(), std::invalid_argument);
}

TEST(FairLockTest, TimedWaitGivesUpAndAnInterruptedWaitLeavesTheQueue) {
  FairLock lock;
  lock.lock();
  auto timed = std::async(std::launch::async, [&] {
    auto start = std::chrono::steady_clock::now();
    bool got = lock.try_lock_for(30ms);
    return std::make_pair(got, std::chrono::steady_clock::now() - start);
  });
  auto [got, waited] = timed.get();
  EXPECT_FALSE(got);
  EXPECT_GE(waited, 30ms);
  EXPECT_EQ(lock.queueLength(), 0);

  std::stop_source stop;
  auto interrupted = std::async(std::launch::async, [&] {
    core::ScopedStopToken scope(stop.get_token());
    lock.lock();
  });
  waitForQueue(lock, 1);
  stop.request_stop();
  EXPECT_THROW(interrupted.get(), core::InterruptedError);
  EXPECT_EQ(lock.queueLength(), 0);

  // If the interrupted waiter were still queued, the unlock below would grant the lock to it and
  // this thread would time out with false.
  auto next = std::async(std::launch::async, [&] {
    bool acquired = lock.try_lock_for(5s);
    if (acquired) lock.unlock();
    return acquired;
  });
  waitForQueue(lock, 1);
  lock.unlock();
  EXPECT_TRUE(next.get());
}

TEST(FairLockTest, UninterruptibleWaitOutlastsAStopAndLeavesItRequested) {
  FairLock lock;
  lock.lock();
  std::stop_source stop;
  auto closer = std::async(std::launch::async, [&] {
    core::ScopedStopToken scope(stop.get_token());
    lock.lockUninterruptibly();
    bool stillStopped = core::isInterrupted();
    lock.unlock();
    return stillStopped;
  });
  waitForQueue(lock, 1);
  stop.request_stop();
  // Gives the waiter time to react to the stop; a queue length of 1 afterwards shows it stayed.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(lock.queueLength(), 1);  // still waiting, not thrown out
  lock.unlock();
  EXPECT_TRUE(closer.get());
}

}  // namespace
}  // namespace tavo::runtime
