/*
 * Checks the count-bounded window and the time-bounded one. The timed tests write their nanosecond
 * times by hand, so eviction limits are tested to the nanosecond without waiting. What a window
 * holds is read mainly through size and reduce; the fold a * 10 + b turns the values into digits,
 * which exposes their order as well. The fixture collects log output in a string, so that a test
 * can look for the warning about a timestamp that runs backwards.
 */
#include "core/sliding_window.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/logging.h"
#include "core/timed_sliding_window.h"

namespace tavo::core {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

TEST(SlidingWindowTest, KeepsTheLastCapacityValues) {
  SlidingWindow<int> window(3);
  // The fourth push drops 1, which leaves 2, 3 and 4 with the sum 9.
  for (int value : {1, 2, 3, 4}) window.push(value);
  EXPECT_EQ(window.size(), 3);
  EXPECT_EQ(window.reduce(0, [](int a, int b) { return a + b; }), 9);
  EXPECT_FALSE(window.contains(1));
  EXPECT_TRUE(window.contains(4));
  EXPECT_TRUE(window.allMatch([](int v) { return v >= 2; }));
  EXPECT_TRUE(window.anyMatch([](int v) { return v == 3; }));
  EXPECT_EQ(window.count([](int v) { return v % 2 == 0; }), 2);
  // the fold runs oldest first
  EXPECT_EQ(window.reduce(0, [](int a, int b) { return a * 10 + b; }), 234);
  window.clear();
  EXPECT_EQ(window.size(), 0);
}

TEST(SlidingWindowTest, EmptyWindowAnswers) {
  SlidingWindow<int> window(5);
  // With no values the predicate is never decisive: allMatch holds even for one that is always
  // false, anyMatch fails even for one that is always true, and reduce hands back its start value.
  EXPECT_TRUE(window.allMatch([](int) { return false; }));
  EXPECT_FALSE(window.anyMatch([](int) { return true; }));
  EXPECT_EQ(window.count([](int) { return true; }), 0);
  EXPECT_EQ(window.reduce(42, [](int a, int b) { return a + b; }), 42);
  SlidingWindow<int> none(0);
  none.push(1);
  EXPECT_EQ(none.size(), 0);
}

TEST(SlidingWindowTest, ProducersAndReadersOnSeveralThreads) {
  SlidingWindow<int> window(12);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&window] {
      for (int i = 0; i < 2000; ++i) {
        window.push(i);
        window.count([](int v) { return v > 100; });
      }
    });
  }
  // How the pushes interleave is open, so only the size is checked, and only after all threads
  // have ended.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(window.size(), 12);
}

// Captures what the window logs.
class TimedSlidingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { setExtraLogSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(log_)); }
  // The sink writes into log_ by reference, so it has to be removed before the fixture and its
  // stream are destroyed.
  void TearDown() override { setExtraLogSink(nullptr); }
  std::ostringstream log_;
};

TEST_F(TimedSlidingWindowTest, EvictsEntriesOlderThanTheSpan) {
  TimedSlidingWindow<int> window(2 * kSecond);
  window.push(0, 1);
  window.push(kSecond, 2);
  window.update(2 * kSecond);
  EXPECT_EQ(window.size(), 2);  // exactly two seconds old stays
  // The limit is now 1 ns, so the entry stamped 0 falls below it while the one at one second
  // stays.
  window.update(2 * kSecond + 1);
  EXPECT_EQ(window.size(), 1);
  EXPECT_EQ(window.reduce(0, [](int a, int b) { return a + b; }), 2);
}

TEST_F(TimedSlidingWindowTest, FullOnceAnEntryIsNinetyPercentOfTheSpanOld) {
  struct Case {
    std::int64_t now;
    bool full;
  };
  // The threshold is now minus 1.8 s. At 1'800'000'000 it is 0 and the entry stamped 0 reaches it;
  // one nanosecond earlier it is -1 and the entry is too young.
  const Case cases[] = {{1'800'000'000, true}, {1'799'999'999, false}, {2 * kSecond, true}, {0, false}};
  for (const auto& c : cases) {
    TimedSlidingWindow<int> window(2 * kSecond);
    window.push(0, 1);
    EXPECT_EQ(window.isFull(c.now), c.full) << c.now;
  }
  TimedSlidingWindow<int> empty(2 * kSecond);
  EXPECT_FALSE(empty.isFull(10 * kSecond));
  // isFull evicts first: an entry older than the span no longer counts
  TimedSlidingWindow<int> stale(2 * kSecond);
  stale.push(0, 1);
  EXPECT_FALSE(stale.isFull(3 * kSecond));
  EXPECT_EQ(stale.size(), 0);
}

TEST_F(TimedSlidingWindowTest, OutOfOrderPushWarnsAndStillStoresLast) {
  TimedSlidingWindow<int> window(100);
  window.push(10, 1);
  window.push(5, 2);
  EXPECT_NE(log_.str().find("Timed SlidingWindow push: timestampNanos < currentTime (5 < 10)"), std::string::npos);
  EXPECT_EQ(window.size(), 2);
  EXPECT_EQ(window.reduce(0, [](int a, int b) { return a * 10 + b; }), 12);
  // the window's time went back to 5, so 7 is in order again
  window.push(7, 3);
  EXPECT_EQ(log_.str().find("(7 <"), std::string::npos);
  EXPECT_EQ(window.size(), 3);
}

TEST_F(TimedSlidingWindowTest, EvictionStopsAtTheFirstYoungEntry) {
  TimedSlidingWindow<int> window(100);
  window.push(50, 1);
  window.push(10, 2);  // older than the one before it
  // The limit is 140 - 100 = 40. The front entry, 50, is not below it, so the loop ends before it
  // looks at 10.
  window.update(140);
  // 50 is young enough, so 10 behind it stays although it is too old
  EXPECT_EQ(window.size(), 2);
  EXPECT_FALSE(window.allMatch([](int v) { return v == 1; }));
  // With the limit at 51 the front entry goes, and the one behind it follows.
  window.update(151);
  EXPECT_EQ(window.size(), 0);
}

// A long run reuses evicted slots: every step must still see exactly the newest span, oldest first.
TEST_F(TimedSlidingWindowTest, ALongRunKeepsExactlyTheNewestSpanInOrder) {
  TimedSlidingWindow<int> window(10);
  int oldest = 0;
  for (int i = 0; i < 1000; ++i) {
    window.push(i, i);
    // An entry exactly 10 old stays, so up to 11 values are live: at i = 25 these are 15 to 25.
    // The maximum keeps the later start that a forced expiry has set.
    oldest = std::max(oldest, i - 10);
    ASSERT_EQ(window.size(), i - oldest + 1) << i;
    // The fold starts one below the oldest value and demands that each value is its predecessor
    // plus one, so a gap, a repeat or a swap clears the flag for good.
    const auto inOrder = window.reduce(std::pair<int, bool>(oldest - 1, true), [](std::pair<int, bool> last, int v) {
      return std::pair<int, bool>(v, last.second && v == last.first + 1);
    });
    ASSERT_TRUE(inOrder.second) << i;
    ASSERT_EQ(inOrder.first, i);
    if (i % 97 == 0) {  // now and then everything expires at once
      // The limit becomes i + 1, just above the newest entry. The next push is stamped i + 1,
      // behind this time, and sets the window's time back.
      window.update(i + 11);
      ASSERT_EQ(window.size(), 0);
      oldest = i + 1;
    }
  }
}

TEST(TimedEntryTest, ValueSemantics) {
  using Entry = TimedSlidingWindow<double>::Entry;
  EXPECT_EQ(Entry(5, 0.5), Entry(5, 0.5));
  // Entries tell the two zeros apart, although == on plain doubles calls them equal.
  EXPECT_NE(Entry(5, 0.0), Entry(5, -0.0));
  EXPECT_EQ(Entry(1, 0.25).toString(), "Entry[time=1, value=0.25]");
  EXPECT_EQ(TimedEntry<std::optional<int>>(0, std::nullopt).hashCode(), 0);
}

}  // namespace
}  // namespace tavo::core
