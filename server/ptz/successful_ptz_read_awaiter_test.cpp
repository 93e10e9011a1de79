/*
 * Exercises the wait for a successful read under virtual time. Each test starts a wait, then
 * pushes an item, advances the clock or changes the polled value, and checks how the future ends.
 * No real time passes, so ticks and limits can be checked to the millisecond.
 */
#include "ptz/successful_ptz_read_awaiter.h"

#include <gtest/gtest.h>

#include <atomic>

#include "runtime/broadcaster.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::ptz {
namespace {

using namespace std::chrono_literals;

// Items are read counts; a read counts as successful from 3 on.
class SuccessfulPtzReadAwaiterTest : public ::testing::Test {
 protected:
  runtime::Future<std::optional<int>> await() {
    return SuccessfulPtzReadAwaiter::await<int>(
               scheduler, updates.stream(), 100ms, 1s, [](const int& reads) { return reads >= 3; },
               [this] { return current.load(); })
        .first();
  }

  runtime::VirtualTimeScheduler scheduler;
  runtime::Broadcaster<int> updates;
  std::atomic<int> current{0};
};

TEST_F(SuccessfulPtzReadAwaiterTest, APushedSuccessEndsTheWaitAtOnce) {
  auto result = await();
  updates.publish(1);
  EXPECT_FALSE(result.isDone());
  updates.publish(4);
  ASSERT_TRUE(result.isDone());
  EXPECT_EQ(result.get(), 4);
  // The finished wait must leave no subscription behind on the broadcaster.
  EXPECT_EQ(updates.subscriberCount(), 0u);
}

TEST_F(SuccessfulPtzReadAwaiterTest, APolledSuccessEndsTheWaitAtTheNextTick) {
  auto result = await();
  // The ticks up to 200 ms read 0 and are filtered out; the 3 set at 250 ms is noticed only at the
  // 300 ms tick.
  scheduler.advanceBy(250ms);
  current = 3;
  EXPECT_FALSE(result.isDone());
  scheduler.advanceBy(50ms);
  ASSERT_TRUE(result.isDone());
  EXPECT_EQ(result.get(), 3);
  EXPECT_EQ(scheduler.pendingCount(), 0u);  // the poll and the time limit are gone
}

TEST_F(SuccessfulPtzReadAwaiterTest, NoSuccessWithinTheLimitFailsWithATimeout) {
  auto result = await();
  // 2 is below the success mark of 3, so it neither ends the wait nor restarts the limit, which
  // still expires at 1000 ms.
  updates.publish(2);
  scheduler.advanceBy(999ms);
  EXPECT_FALSE(result.isDone());
  scheduler.advanceBy(1ms);
  ASSERT_TRUE(result.isDone());
  EXPECT_THROW(result.get(), runtime::TimeoutError);
}

TEST_F(SuccessfulPtzReadAwaiterTest, AFailingSupplierEndsTheWaitWithItsError) {
  // The filter accepts every value and nothing is pushed, so only the supplier's exception can end
  // this wait, well before the limit.
  auto result = SuccessfulPtzReadAwaiter::await<int>(
                    scheduler, updates.stream(), 100ms, 1s, [](const int&) { return true; },
                    []() -> int { throw std::runtime_error("read failed"); })
                    .first();
  scheduler.advanceBy(100ms);
  ASSERT_TRUE(result.isDone());
  EXPECT_THROW(result.get(), std::runtime_error);
}

}  // namespace
}  // namespace tavo::ptz
