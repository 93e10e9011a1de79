/*
 * Tests sharing one source subscription among many subscribers, with a grace of 1 s after the last
 * one leaves. The fixture's source stores its sink, so a test emits by hand, and it counts
 * connections and their ends. Grace periods run on a virtual clock that the test moves to just
 * before and exactly onto the limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/stream.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

std::string messageOf(std::exception_ptr error) {
  try {
    // Rethrowing is the way to reach the message behind an exception_ptr; the pointer must not be
    // null.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A source that counts its subscriptions and their ends and lets the test emit into the current one.
class SharedStreamTest : public ::testing::Test {
 protected:
  SharedStreamTest() { reset(); }

  void reset() {
    // Stays null until somebody subscribes, so a test must subscribe before it emits.
    emitter = nullptr;
    connections = 0;
    closes = 0;
    Stream<int> source([this](const SinkPtr<int>& sink) {
      ++connections;
      emitter = sink;
    });
    // The end is counted in front of share(), so it marks the end of the source subscription and
    // not of a single subscriber.
    shared = source.doFinally([this] { ++closes; }).share(timer, 1s);
  }

  // The observer keeps a reference to the vector, which must therefore outlive the subscription.
  Observer<int> recordInto(Events& events) {
    return {[&events](const int& item) { events.push_back(std::to_string(item)); },
            [&events](std::exception_ptr error) { events.push_back("error:" + messageOf(error)); },
            [&events] { events.push_back("done"); }};
  }
  void emit(int item) { emitter->next(item); }

  VirtualTimeScheduler timer;
  Stream<int> shared;
  SinkPtr<int> emitter;
  int connections = 0;
  int closes = 0;
};

TEST_F(SharedStreamTest, SubscribersShareOneSourceSubscriptionAndLateOnesSeeNoReplay) {
  Events first, late;
  auto a = shared.subscribe(recordInto(first));
  emit(1);
  auto b = shared.subscribe(recordInto(late));
  emit(2);
  EXPECT_EQ(connections, 1);
  EXPECT_EQ(first, (Events{"1", "2"}));
  EXPECT_EQ(late, (Events{"2"}));
}

TEST_F(SharedStreamTest, ASubscriberWithinTheGraceKeepsTheSourceAndNoneForTheGraceEndsIt) {
  Events rejoined;
  {
    // Both subscriptions end with this block, which starts the grace.
    auto a = shared.subscribe([](const int&) {});
    auto b = shared.subscribe([](const int&) {});
  }
  timer.advanceBy(999ms);
  emit(7);  // nobody is there: not kept for later
  auto c = shared.subscribe(recordInto(rejoined));
  // Far beyond the first grace: the new subscriber must have called it off.
  timer.advanceBy(5s);
  EXPECT_EQ(connections, 1);
  EXPECT_EQ(closes, 0);
  emit(8);
  EXPECT_EQ(rejoined, (Events{"8"}));

  // Starts a fresh grace of its full length: 999 ms leave the source open and 1 ms more ends it.
  c.cancel();
  timer.advanceBy(999ms);
  EXPECT_EQ(closes, 0);
  timer.advanceBy(1ms);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(emitter->isActive());

  auto d = shared.subscribe([](const int&) {});
  EXPECT_EQ(connections, 2);
}

TEST_F(SharedStreamTest, TheSourcesEndReachesAllSubscribersAndTheNextOneReconnects) {
  Events a, b;
  auto first = shared.subscribe(recordInto(a));
  auto second = shared.subscribe(recordInto(b));
  emit(1);
  emitter->error(std::make_exception_ptr(std::runtime_error("capture failed")));
  EXPECT_EQ(a, (Events{"1", "error:capture failed"}));
  EXPECT_EQ(b, (Events{"1", "error:capture failed"}));
  // The clock has not moved: when the source itself ends, no grace applies.
  EXPECT_EQ(closes, 1);

  Events c;
  auto third = shared.subscribe(recordInto(c));
  EXPECT_EQ(connections, 2);
  emitter->complete();
  // The new subscriber sees nothing of the earlier item or error.
  EXPECT_EQ(c, (Events{"done"}));
  EXPECT_EQ(closes, 2);
}

TEST_F(SharedStreamTest, MoreThanPrefetchWaitingItemsFailEverySubscriberWithQueueIsFull) {
  struct Case {
    int burst;
    bool fails;
  };
  for (const auto& c : {Case{128, false}, Case{129, true}}) {
    // Gives this case a new shared stream, since the failing one ends its source.
    reset();
    Events busy, other;
    // A subscriber whose callback makes the source emit a burst: it all waits until that delivery is over.
    auto first = shared.subscribe(Observer<int>{[&](const int& item) {
                                                  busy.push_back(std::to_string(item));
                                                  if (item == 0) {
                                                    // These emits happen inside the delivery of 0, so
                                                    // the items pile up: 128 fit and the 129th does not.
                                                    for (int i = 1; i <= c.burst; ++i) emit(i);
                                                  }
                                                },
                                                [&](std::exception_ptr e) { busy.push_back(messageOf(e)); }, nullptr});
    auto second = shared.subscribe(recordInto(other));
    emit(0);
    // On failure the other subscriber has 0, then 1 to 128, then the error, 130 entries. With a
    // burst of 128 it has the same items without the error, 129.
    if (c.fails) {
      EXPECT_EQ(busy.back(), "Queue is full") << c.burst;
      EXPECT_EQ(other.back(), "error:Queue is full") << c.burst;
      EXPECT_EQ(other.size(), 130u) << c.burst;  // what was already waiting is still delivered
      EXPECT_FALSE(emitter->isActive());
    } else {
      EXPECT_EQ(other.size(), 129u) << c.burst;
      EXPECT_TRUE(emitter->isActive());
    }
  }
}

}  // namespace
}  // namespace tavo::runtime
