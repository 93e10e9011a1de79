/*
 * Exercises the operators with Broadcasters as hand-driven sources and a virtual clock that the
 * tests advance themselves, so each expected event list is exact. Most subscribers write items,
 * failures and completion as strings into an Events vector. The tests also check subscriberCount()
 * and pendingCount(), to see that an ended subscription has let go of its source and its timers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/broadcaster.h"
#include "runtime/stream.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Needs a non-null pointer to a std::exception; an exception of another type leaves this function
// uncaught.
std::string messageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The callbacks keep a reference to events, so the vector must outlive the subscription.
template <typename T>
Observer<T> recordInto(Events& events) {
  return {[&events](const T& item) { events.push_back(std::to_string(item)); },
          [&events](std::exception_ptr error) { events.push_back("error:" + messageOf(error)); },
          [&events] { events.push_back("done"); }};
}

class StreamOperatorsTest : public ::testing::Test {
 protected:
  VirtualTimeScheduler timer;
  Broadcaster<int> source;
  Events events;
};

TEST_F(StreamOperatorsTest, MapAndFilterTransformAndAFailingFunctionEndsTheSubscription) {
  auto subscription = source.stream()
                          .filter([](const int& item) { return item % 2 == 0; })
                          .map([](const int& item) {
                            if (item == 6) throw std::runtime_error("unreadable state");
                            return item * 10;
                          })
                          .subscribe(recordInto<int>(events));
  // Of 1 to 8, the items 2 and 4 give 20 and 40, 6 makes the map function throw, and 8 is not
  // recorded because the failure has ended the subscription.
  for (int i = 1; i <= 8; ++i) source.publish(i);
  EXPECT_EQ(events, (Events{"20", "40", "error:unreadable state"}));
  EXPECT_EQ(source.subscriberCount(), 0u);
}

TEST_F(StreamOperatorsTest, FirstTakesTheFirstMatchAndLetsGoOfTheSource) {
  auto found = source.stream().first([](const int& item) { return item > 2; });
  source.publish(1);
  source.publish(3);
  source.publish(4);
  EXPECT_EQ(found.get(), std::optional<int>(3));
  EXPECT_EQ(source.subscriberCount(), 0u);

  // Both futures subscribe after the publishes above and so have seen no item. Cancelling one
  // drops only its own subscription, taking the count from 2 to 1.
  auto none = source.stream().first();
  auto cancelled = source.stream().first();
  EXPECT_EQ(source.subscriberCount(), 2u);
  cancelled.cancel();
  EXPECT_EQ(source.subscriberCount(), 1u);
  source.complete();
  EXPECT_EQ(none.get(), std::nullopt);

  Broadcaster<int> failing;
  auto failed = failing.stream().first();
  failing.fail(std::make_exception_ptr(std::runtime_error("closed")));
  EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST_F(StreamOperatorsTest, TimeoutRestartsWithEachItemAndFailsAtTheLimit) {
  auto subscription = source.stream().timeout(timer, 5s).subscribe(recordInto<int>(events));
  // Item 1 comes at 4 s and item 2 at 8 s, which moves the deadline to 13 s. Advancing 4999 ms
  // reaches 12.999 s, just short of it; one more millisecond fails the stream.
  timer.advanceBy(4s);
  source.publish(1);
  timer.advanceBy(4s);
  source.publish(2);
  timer.advanceBy(4999ms);
  EXPECT_EQ(events, (Events{"1", "2"}));
  timer.advanceBy(1ms);
  EXPECT_EQ(events, (Events{"1", "2", "error:No item within 5000 ms"}));
  EXPECT_EQ(source.subscriberCount(), 0u);
  source.publish(3);
  EXPECT_EQ(events.size(), 3u);

  Events completed;
  auto quiet = source.stream().timeout(timer, 1s).subscribe(recordInto<int>(completed));
  source.complete();
  // Goes past the 1 s limit to show that completion disarmed the timer: no error follows "done".
  timer.advanceBy(2s);
  EXPECT_EQ(completed, (Events{"done"}));
  EXPECT_EQ(timer.pendingCount(), 0u);
}

TEST_F(StreamOperatorsTest, IntervalTicksAtAFixedRateUntilCancelled) {
  std::vector<std::int64_t> at;
  auto subscription = interval(timer, 100ms, 0ms).subscribe([&](const std::int64_t& tick) {
    // The vector's size before the push equals the number of earlier ticks, so this checks that
    // ticks count up from 0 without gaps.
    EXPECT_EQ(tick, static_cast<std::int64_t>(at.size()));
    at.push_back(timer.nanoTime() / 1'000'000);
  });
  timer.advanceBy(250ms);
  EXPECT_EQ(at, (std::vector<std::int64_t>{0, 100, 200}));
  subscription.cancel();
  timer.advanceBy(1s);
  EXPECT_EQ(at.size(), 3u);
  EXPECT_EQ(timer.pendingCount(), 0u);
}

TEST_F(StreamOperatorsTest, MergeInterleavesAndEndsWhenAllHaveOrAtTheFirstFailure) {
  Broadcaster<int> other;
  auto subscription = Stream<int>::merge({source.stream(), other.stream()}).subscribe(recordInto<int>(events));
  source.publish(1);
  other.publish(2);
  // Takes the count of running sources from 2 to 1, so the merged stream stays open and still
  // passes on 3.
  source.complete();
  other.publish(3);
  EXPECT_EQ(events, (Events{"1", "2", "3"}));
  other.complete();
  EXPECT_EQ(events.back(), "done");

  Broadcaster<int> a, b;
  Events failed;
  auto failing = Stream<int>::merge({a.stream(), b.stream()}).subscribe(recordInto<int>(failed));
  // One failure ends the whole merged subscription, so b loses its subscriber and its item goes
  // unrecorded.
  a.fail(std::make_exception_ptr(std::runtime_error("link lost")));
  b.publish(1);
  EXPECT_EQ(failed, (Events{"error:link lost"}));
  EXPECT_EQ(b.subscriberCount(), 0u);
}

TEST_F(StreamOperatorsTest, DoFinallyRunsOnceHoweverTheSubscriptionEnds) {
  int finals = 0;
  auto counted = source.stream().doFinally([&] { ++finals; });
  {
    // Leaving this block destroys the Subscription, which cancels it and runs the action.
    auto cancelled = counted.subscribe([](const int&) {});
  }
  EXPECT_EQ(finals, 1);
  auto completing = counted.subscribe([](const int&) {});
  source.complete();
  // Cancelling after completion must not run the action again: the count goes from 1 to 2, not 3.
  completing.cancel();
  EXPECT_EQ(finals, 2);
  auto failing = Stream<int>::failed(std::make_exception_ptr(std::runtime_error("x")))
                     .doFinally([&] { ++finals; })
                     .subscribe(Observer<int>{nullptr, [](std::exception_ptr) {}, nullptr});
  EXPECT_EQ(finals, 3);
}

// Waiting for a fresh successful read: the newest pending update merged with a poll of the current state,
// the first good one wins, within a time limit.
TEST_F(StreamOperatorsTest, ComposesIntoAWaitForTheFirstGoodReading) {
  int current = 0;
  auto awaitGood = [&](std::chrono::nanoseconds limit) {
    // Without an executor and on a single thread the subscriber is not busy when an update
    // arrives, so keepLatest drops nothing here.
    auto updates = source.stream().deliver(Delivery::keepLatest());
    auto polled = interval(timer, 100ms).map([&](const std::int64_t&) { return current; });
    return Stream<int>::merge({updates, polled})
        .filter([](const int& reading) { return reading >= 10; })
        .first()
        .withTimeout(timer, limit);
  };

  auto byUpdate = awaitGood(3s);
  // 5 is below 10 and filtered out; 12 resolves the future before the first poll, due at 100 ms.
  source.publish(5);
  source.publish(12);
  EXPECT_EQ(byUpdate.get(), std::optional<int>(12));

  auto byPoll = awaitGood(3s);
  // Changed without publishing, so only the poll can notice it.
  current = 11;
  timer.advanceBy(100ms);
  EXPECT_EQ(byPoll.get(), std::optional<int>(11));

  current = 0;
  auto never = awaitGood(3s);
  // The polls keep reading 0 until the limit expires. The checks below show that the timeout also
  // released the source and the polling task.
  timer.advanceBy(3s);
  EXPECT_THROW(never.get(), TimeoutError);
  EXPECT_EQ(source.subscriberCount(), 0u);
  EXPECT_EQ(timer.pendingCount(), 0u);
}

}  // namespace
}  // namespace tavo::runtime
