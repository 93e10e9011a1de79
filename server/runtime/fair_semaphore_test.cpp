/*
 * Checks FairSemaphore: permits that cross threads, service in arrival order, and waits ended by a
 * time-out or a stop. waitForQueue() confirms that a waiting thread is queued before the next
 * step. After an abandoned wait a permit is taken again, which shows that the departed waiter does
 * not block the queue.
 */
#include "runtime/fair_semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/interruption.h"

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;

void waitForQueue(const FairSemaphore& semaphore, int length) {
  for (int i = 0; i < 500 && semaphore.queueLength() < length; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(semaphore.queueLength(), length);
}

TEST(FairSemaphoreTest, PermitsAreTakenAndGivenBackFromAnyThread) {
  FairSemaphore semaphore(1);
  EXPECT_TRUE(semaphore.tryAcquire());
  EXPECT_FALSE(semaphore.tryAcquire());
  EXPECT_FALSE(semaphore.tryAcquire(20ms));
  std::thread([&] { semaphore.release(); }).join();
  EXPECT_EQ(semaphore.availablePermits(), 1);
  EXPECT_TRUE(semaphore.tryAcquire(20ms));
}

TEST(FairSemaphoreTest, WaitersAreServedInArrivalOrder) {
  FairSemaphore semaphore(1);
  semaphore.acquire();
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&, i] {
      semaphore.acquire();
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      // One permit passes down the line: i is recorded before the release, so the next waiter
      // cannot write first.
      semaphore.release();
    });
    waitForQueue(semaphore, i + 1);
  }
  semaphore.release();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(FairSemaphoreTest, AWaiterThatGivesUpPassesItsTurnOn) {
  FairSemaphore semaphore(1);
  semaphore.acquire();
  std::atomic<bool> timedOut = false;
  // Draws ticket 0, and patient draws ticket 1; the time-out moves the turn to 1, without which
  // the later release would reach nobody.
  std::thread impatient([&] { timedOut = !semaphore.tryAcquire(50ms); });
  waitForQueue(semaphore, 1);
  std::atomic<bool> granted = false;
  std::thread patient([&] { granted = semaphore.tryAcquire(5s); });
  waitForQueue(semaphore, 2);
  impatient.join();
  EXPECT_TRUE(timedOut);
  semaphore.release();
  patient.join();
  EXPECT_TRUE(granted);
}

TEST(FairSemaphoreTest, AStopOfTheWaitingThreadEndsTheWait) {
  // With no permit at the start, only the stop can end acquire().
  FairSemaphore semaphore(0);
  std::stop_source stop;
  std::atomic<bool> interrupted = false;
  std::thread waiter([&] {
    core::ScopedStopToken scope(stop.get_token());
    try {
      semaphore.acquire();
    } catch (const core::InterruptedError&) {
      interrupted = true;
    }
  });
  waitForQueue(semaphore, 1);
  stop.request_stop();
  waiter.join();
  EXPECT_TRUE(interrupted);
  EXPECT_EQ(semaphore.queueLength(), 0);
  semaphore.release();
  // Succeeds at once because the stopped waiter took itself off the count and passed its turn on.
  EXPECT_TRUE(semaphore.tryAcquire(10ms));
}

}  // namespace
}  // namespace tavo::runtime
