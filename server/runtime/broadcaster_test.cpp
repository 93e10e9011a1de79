/*
 * Exercises the broadcaster with direct subscribers, executors, concurrent publishers and limited
 * demand. Most tests subscribe recorders or counting callbacks, publish a few numbers and compare
 * what each subscriber saw, including how its stream ended. Where threads must meet at a certain
 * point, promises and atomic flags fix the order; the overflow cases use virtual time, so a
 * subscriber stays busy for exactly as long as the test wants.
 */
#include "runtime/broadcaster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "runtime/thread_pool.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::runtime {
namespace {

using namespace std::chrono_literals;

// An exception_ptr gives no direct access to its exception, so it is rethrown and caught to read
// the message. The pointer must not be null, and an exception not derived from std::exception
// passes through to the caller.
std::string messageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Collects what one subscriber receives: items as numbers, the end as "done" or "error:<message>".
struct Recorder {
  std::vector<std::string> events;
  // The callbacks capture this recorder by pointer, so it must stay in place and outlive
  // deliveries to them.
  Observer<int> observer() {
    return {[this](const int& item) { events.push_back(std::to_string(item)); },
            [this](std::exception_ptr error) { events.push_back("error:" + messageOf(error)); },
            [this] { events.push_back("done"); }};
  }
};

using Events = std::vector<std::string>;

// Item 1 has no subscriber yet and is lost, while 4 comes after the end and is ignored. The third
// subscriber joins after completion and gets just the end.
TEST(BroadcasterTest, LateSubscribersSeeOnlyLaterItemsAndEveryoneHearsTheEnd) {
  Broadcaster<int> broadcaster;
  Recorder early, late, afterEnd;
  broadcaster.publish(1);
  auto first = broadcaster.stream().subscribe(early.observer());
  broadcaster.publish(2);
  auto second = broadcaster.stream().subscribe(late.observer());
  broadcaster.publish(3);
  EXPECT_EQ(broadcaster.subscriberCount(), 2u);
  broadcaster.complete();
  broadcaster.publish(4);
  auto third = broadcaster.stream().subscribe(afterEnd.observer());

  EXPECT_EQ(early.events, (Events{"2", "3", "done"}));
  EXPECT_EQ(late.events, (Events{"3", "done"}));
  EXPECT_EQ(afterEnd.events, (Events{"done"}));
  EXPECT_FALSE(first.isActive());
  EXPECT_EQ(broadcaster.subscriberCount(), 0u);

  Broadcaster<int> failing;
  Recorder present, later;
  auto subscription = failing.stream().subscribe(present.observer());
  failing.fail(std::make_exception_ptr(std::runtime_error("camera closed")));
  // The first end wins: finish() has already recorded the failure, so this call changes nothing,
  // and the later subscriber still receives the error.
  failing.complete();
  auto laterSubscription = failing.stream().subscribe(later.observer());
  EXPECT_EQ(present.events, (Events{"error:camera closed"}));
  EXPECT_EQ(later.events, (Events{"error:camera closed"}));
}

// A payload that counts its copies, standing in for a frame.
struct Frame {
  // Shared by all frames, so a copy made anywhere along the delivery path is counted.
  static inline std::atomic<int> copies{0};
  Frame() = default;
  Frame(const Frame&) { ++copies; }
  Frame& operator=(const Frame&) {
    ++copies;
    return *this;
  }
};

TEST(BroadcasterTest, ItemsReachEverySubscriberWithoutACopy) {
  Broadcaster<Frame> direct;
  Broadcaster<std::shared_ptr<const std::vector<unsigned char>>> shared;
  std::vector<Subscription> subscriptions;
  std::vector<const void*> seen;
  for (int i = 0; i < 8; ++i) {
    subscriptions.push_back(direct.stream().subscribe([](const Frame&) {}));
    subscriptions.push_back(shared.stream().subscribe([&](const auto& frame) { seen.push_back(frame->data()); }));
  }
  // Reset after subscribing, so that only copies made by publishing count.
  Frame::copies = 0;
  direct.publish(Frame());
  EXPECT_EQ(Frame::copies, 0);

  auto frame = std::make_shared<const std::vector<unsigned char>>(1920 * 1080 * 3);
  shared.publish(frame);
  // Eight equal data pointers show that every subscriber saw the same buffer of 1920 * 1080 * 3 =
  // 6220800 bytes.
  EXPECT_EQ(seen, std::vector<const void*>(8, frame->data()));
  EXPECT_EQ(frame.use_count(), 1);  // nobody kept it
}

TEST(BroadcasterTest, CancellingDuringEmissionStopsDeliveryAtOnce) {
  Broadcaster<int> broadcaster;
  Recorder cancelsOthers, victim, selfCancelling, bystander;
  // Declared before the subscribers because their callbacks refer to these handles, which are
  // assigned before the first item is published.
  Subscription victimSubscription;
  Subscription selfSubscription;
  auto first = broadcaster.stream().subscribe(Observer<int>{[&](const int& item) {
    cancelsOthers.events.push_back(std::to_string(item));
    // The victim subscribed later, so its turn for item 1 has not come yet. Cancelling it now must
    // withhold even the item being delivered, which leaves it with 0 alone.
    if (item == 1) victimSubscription.cancel();
  }});
  victimSubscription = broadcaster.stream().subscribe(victim.observer());
  selfSubscription = broadcaster.stream().subscribe(Observer<int>{[&](const int& item) {
    selfCancelling.events.push_back(std::to_string(item));
    // Cancels from inside its own delivery, which must return rather than wait for that delivery
    // to finish.
    selfSubscription.cancel();
  }});
  auto last = broadcaster.stream().subscribe(bystander.observer());

  broadcaster.publish(0);
  broadcaster.publish(1);
  broadcaster.publish(2);
  EXPECT_EQ(cancelsOthers.events, (Events{"0", "1", "2"}));
  EXPECT_EQ(victim.events, (Events{"0"}));
  EXPECT_EQ(selfCancelling.events, (Events{"0"}));
  EXPECT_EQ(bystander.events, (Events{"0", "1", "2"}));
  // Of the four subscribers the victim and the self-cancelling one are gone. The bystander behind
  // them missed nothing, so removal during delivery skips nobody.
  EXPECT_EQ(broadcaster.subscriberCount(), 2u);
}

// The callback is held open by a promise while another thread cancels. cancel() may return only
// after the callback has ended, so that the owner can then destroy what the callback uses.
TEST(BroadcasterTest, CancelWaitsForADeliveryRunningOnAnotherThread) {
  Broadcaster<int> broadcaster;
  std::promise<void> inCallback;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> callbackDone{false};
  auto subscription = broadcaster.stream().subscribe([&](const int&) {
    inCallback.set_value();
    released.wait();
    callbackDone = true;
  });
  std::thread publisher([&] { broadcaster.publish(1); });
  // Makes sure that the delivery is under way before cancel() starts; otherwise there might be
  // nothing to wait for.
  inCallback.get_future().wait();
  auto cancelled = std::async(std::launch::async, [&] { subscription.cancel(); });
  EXPECT_EQ(cancelled.wait_for(30ms), std::future_status::timeout);
  release.set_value();
  cancelled.get();
  // Set as the callback's last step, so a true value here shows that cancel() waited for the whole
  // callback.
  EXPECT_TRUE(callbackDone);
  publisher.join();
}

TEST(BroadcasterTest, CallbacksMayPublishAndSubscribeWithoutDeadlockAndStayInOrder) {
  Broadcaster<int> broadcaster;
  Recorder republisher, follower, joiner;
  Subscription joined;
  auto first = broadcaster.stream().subscribe(Observer<int>{[&](const int& item) {
    republisher.events.push_back(std::to_string(item));
    if (item == 1) {
      // The nested publish queues 2 and returns, since 1 is still being handed out. The joiner
      // subscribes after that call, yet before 2 goes out, and so receives 2 but not 1.
      broadcaster.publish(2);
      joined = broadcaster.stream().subscribe(joiner.observer());
    }
  }});
  auto second = broadcaster.stream().subscribe(follower.observer());
  broadcaster.publish(1);
  EXPECT_EQ(republisher.events, (Events{"1", "2"}));
  EXPECT_EQ(follower.events, (Events{"1", "2"}));  // 1 is out to everyone before 2
  EXPECT_EQ(joiner.events, (Events{"2"}));
}

// Four threads publish 500 distinct numbers each, 0 to 1999 together, and every counter must end
// at exactly 1.
TEST(BroadcasterTest, ConcurrentPublishersReachEachSubscriberOnceAndNeverConcurrently) {
  Broadcaster<int> broadcaster;
  constexpr int kThreads = 4;
  constexpr int kItems = 500;
  std::atomic<bool> inside{false};
  std::atomic<bool> overlapped{false};
  std::vector<int> counts(kThreads * kItems, 0);
  auto subscription = broadcaster.stream().subscribe([&](const int& item) {
    // exchange() returns the previous value, so true means that another delivery had not yet left
    // the callback.
    if (inside.exchange(true)) overlapped = true;
    // A plain int is enough only because deliveries to one subscriber never overlap.
    ++counts[item];
    inside = false;
  });
  std::vector<std::thread> publishers;
  for (int t = 0; t < kThreads; ++t) {
    publishers.emplace_back([&, t] {
      for (int i = 0; i < kItems; ++i) broadcaster.publish(t * kItems + i);
    });
  }
  for (auto& publisher : publishers) publisher.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counts, std::vector<int>(kThreads * kItems, 1));
}

// Items reach a subscriber on the publisher's thread one at a time whatever its overflow policy, so none is
// ever busy when the next comes and none drops an item, with publishers on several threads and a callback
// publishing from inside its delivery.
TEST(BroadcasterTest, EveryPolicyOnThePublishersThreadGetsEveryItem) {
  Broadcaster<int> broadcaster;
  constexpr int kThreads = 3;
  constexpr int kItems = 300;
  const std::vector<Delivery> deliveries = {Delivery::queued(), Delivery::dropWhenBusy(), Delivery::keepLatest(),
                                            Delivery::dropOldest(1), Delivery::failWhenFull(1)};
  std::vector<std::atomic<int>> received(deliveries.size());
  std::vector<Subscription> subscriptions;
  for (std::size_t i = 0; i < deliveries.size(); ++i) {
    subscriptions.push_back(broadcaster.stream().subscribe(
        Observer<int>{[&, i](const int& item) {
                        ++received[i];
                        // Only the first subscriber republishes, at 100, 200 and 300 of each
                        // publisher. The extra -1 starts no further round, as -1 % 100 is -1 and
                        // not 0.
                        if (i == 0 && item % 100 == 0) broadcaster.publish(-1);  // one more for everyone
                      },
                      [](std::exception_ptr error) { ADD_FAILURE() << messageOf(error); }},
        deliveries[i]));
  }
  std::vector<std::thread> publishers;
  for (int t = 0; t < kThreads; ++t) {
    publishers.emplace_back([&] {
      for (int i = 1; i <= kItems; ++i) broadcaster.publish(i);
    });
  }
  for (auto& publisher : publishers) publisher.join();
  // Each of the three threads accounts for 300 items and 3 extras, so every subscriber gets 3 *
  // 303 = 909.
  for (std::size_t i = 0; i < deliveries.size(); ++i) EXPECT_EQ(received[i].load(), kThreads * (kItems + 3)) << i;
  // The keep-latest policy with 0 as its second value is refused when subscribing, before any item
  // comes.
  EXPECT_THROW(
      static_cast<void>(broadcaster.stream().subscribe([](const int&) {}, Delivery{Overflow::kKeepLatest, 0, nullptr})),
      std::invalid_argument);
}

// Once cancel() has returned on one thread, no delivery of another thread's publishing starts, however the two
// interleave.
TEST(BroadcasterTest, NoDeliveryAfterCancelReturns) {
  // Many short rounds, since one run would seldom hit the critical moment. The wait for round % 7
  // + 1 deliveries shifts the cancellation: round 0 cancels after at least 1 delivery, round 13
  // after at least 7.
  for (int round = 0; round < 200; ++round) {
    Broadcaster<int> broadcaster;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> lateDelivery{false};
    std::atomic<int> delivered{0};
    auto subscription = broadcaster.stream().subscribe([&](const int&) {
      if (cancelled.load()) lateDelivery = true;
      ++delivered;
    });
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
      while (!stop.load()) broadcaster.publish(1);
    });
    while (delivered.load() < round % 7 + 1) std::this_thread::yield();
    subscription.cancel();
    // Set only after cancel() has returned, so a callback that reads true must have been running
    // too late. The publisher goes on until `stop`, which gives such a delivery a chance to show.
    cancelled = true;
    stop = true;
    publisher.join();
    // Checked after the join, because a failed ASSERT leaves the test at once and destroying a
    // joinable thread would end the program.
    ASSERT_FALSE(lateDelivery) << "round " << round;
  }
}

TEST(BroadcasterTest, AThrowingSubscriberIsCancelledAndTheOthersCarryOn) {
  Broadcaster<int> broadcaster;
  Recorder healthy;
  int calls = 0;
  auto faulty = broadcaster.stream().subscribe([&](const int&) {
    ++calls;
    // The exception must not reach publish(), or the test would end here. The subscriber is
    // dropped after this one call, and the healthy one still gets both items.
    throw std::runtime_error("bug in subscriber");
  });
  auto good = broadcaster.stream().subscribe(healthy.observer());
  broadcaster.publish(1);
  broadcaster.publish(2);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(faulty.isActive());
  EXPECT_EQ(healthy.events, (Events{"1", "2"}));
}

TEST(BroadcasterTest, SlowSubscriberOnAnExecutorUnderEachPolicy) {
  struct Case {
    const char* name;
    Delivery delivery;
    Events expected;
  };
  VirtualTimeScheduler executor;  // runs nothing until told: the subscriber stays busy meanwhile
  // Items 1 to 5 arrive before the executor runs, and 6 after it has caught up. Dropping when busy
  // keeps the 1 already accepted and loses 2 to 5; keeping the latest leaves 5; dropping the
  // oldest with room for two leaves 4 and 5. Failing with room for two holds 1 and 2, overflows at
  // 3, delivers those two and then the error, and never sees 6.
  const Case cases[] = {
      {"queue", Delivery::queued(&executor), {"1", "2", "3", "4", "5", "6"}},
      {"drop when busy", Delivery::dropWhenBusy(&executor), {"1", "6"}},
      {"keep latest", Delivery::keepLatest(&executor), {"5", "6"}},
      {"drop oldest", Delivery::dropOldest(2, &executor), {"4", "5", "6"}},
      {"fail when full", Delivery::failWhenFull(2, &executor), {"1", "2", "error:Queue is full"}},
  };
  for (const auto& c : cases) {
    Broadcaster<int> broadcaster;
    Recorder slow, direct;
    auto slowSubscription = broadcaster.stream().subscribe(slow.observer(), c.delivery);
    auto directSubscription = broadcaster.stream().subscribe(direct.observer());
    for (int i = 1; i <= 5; ++i) broadcaster.publish(i);
    EXPECT_TRUE(slow.events.empty()) << c.name;
    EXPECT_EQ(direct.events.size(), 5u) << c.name;  // the publisher never waited for the slow one
    // Empties the backlog, so that 6 finds the subscriber idle again. The second run delivers 6
    // and leaves nothing behind for the next case, which shares this executor.
    executor.runDue();
    broadcaster.publish(6);
    executor.runDue();
    EXPECT_EQ(slow.events, c.expected) << c.name;
  }
}

TEST(BroadcasterTest, ASubscriberWithoutDemandIsFailedAndTheOthersGoOn) {
  const std::string lack = "error:Could not emit item downstream due to lack of requests";
  struct Case {
    const char* name;
    std::uint64_t initial;
    bool requestsPerItem;
    Events expected;
  };
  // Each delivered item uses up one unit of demand. Starting with two, items 1 and 2 pass and 3
  // fails the subscriber; starting with one, a request made inside each callback restores the unit
  // in time for the next item.
  const Case cases[] = {
      {"requests nothing", 0, false, {lack}},
      {"requests two", 2, false, {"1", "2", lack}},
      {"requests one more with each item", 1, true, {"1", "2", "3"}},
      {"unbounded", SubscriptionState::kUnboundedDemand, false, {"1", "2", "3"}},
  };
  for (const auto& c : cases) {
    Broadcaster<int> broadcaster;
    Recorder counted, plain;
    auto state = std::make_shared<SubscriptionState>();
    // The limit is set before subscribing, so that it already holds for the first item.
    state->limitDemand(c.initial);
    auto observer = counted.observer();
    // The recording callback is copied first, because observer.onNext is replaced below and the
    // wrapper has to call the old one.
    auto onNext = observer.onNext;
    observer.onNext = [&, onNext, state](const int& item) {
      onNext(item);
      if (c.requestsPerItem) state->request(1);
    };
    broadcaster.stream().subscribeWith(state, observer);
    auto plainSubscription = broadcaster.stream().subscribe(plain.observer());
    for (int i = 1; i <= 3; ++i) broadcaster.publish(i);
    EXPECT_EQ(counted.events, c.expected) << c.name;
    EXPECT_EQ(plain.events, (Events{"1", "2", "3"})) << c.name;
    // A subscriber that ran out of demand has been removed, leaving the plain one alone; otherwise
    // both remain.
    EXPECT_EQ(broadcaster.subscriberCount(), c.expected.back() == lack ? 1u : 2u) << c.name;
    state->cancel();
  }
}

TEST(BroadcasterTest, DeliveryOnAPoolKeepsOrderAndLeavesThePublishersThread) {
  ThreadPool pool({.name = "deliver"});
  Broadcaster<int> broadcaster;
  // Guards the two containers below, which the pool's worker fills and the test thread reads.
  std::mutex mutex;
  std::vector<int> received;
  std::set<std::string> threads;
  std::promise<void> all;
  auto subscription = broadcaster.stream().subscribe(
      [&](const int& item) {
        std::lock_guard lock(mutex);
        received.push_back(item);
        threads.insert(core::currentThreadName());
        // Order is kept, so 999 is the last item and its arrival means that all others came
        // before.
        if (item == 999) all.set_value();
      },
      Delivery::queued(&pool));
  for (int i = 0; i < 1000; ++i) broadcaster.publish(i);
  ASSERT_EQ(all.get_future().wait_for(5s), std::future_status::ready);
  // The promise is fulfilled while the callback still holds the mutex; taking it here waits until
  // the callback has let go.
  std::lock_guard lock(mutex);
  std::vector<int> expected(1000);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(received, expected);
  // One worker name for all items shows that none was delivered on the publishing thread.
  EXPECT_EQ(threads, (std::set<std::string>{"deliver-1"}));
}

}  // namespace
}  // namespace tavo::runtime
