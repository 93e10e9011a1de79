/*
 * Checks the live-state stream on three levels: the JSON of single records, the rate limit on
 * overflow warnings, and the hub that carries records to its subscribers. With the virtual-time
 * scheduler nothing is emitted until runDue() is called, so queued tasks and full buffers can be
 * looked at in between. The two pool tests use four real threads to check that order survives
 * concurrency, and they read the stream only after the pool has ended.
 */
#include "rest/stream/state_streaming_hub.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/json_text.h"
#include "devices/testing/log_capture.h"
#include "rest/stream/overflow_warning.h"
#include "rest/stream/stream_test_support.h"
#include "runtime/thread_pool.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::rest::stream {
namespace {
using devices::testing::LogCapture;
using live::AdaptiveShotSizeStateDto;
using live::AudioLabelEventDto;
using live::AudioLevelStateDto;
using live::StateDto;
using testing::takeEvents;
using namespace std::chrono_literals;

std::string jsonOf(const StateDto& state) {
  return db::writeJsonText(live::toJson(state));
}

TEST(StateJsonTest, RecordsCarryTheirTargetFirstAndTheirComponentsByName) {
  // JSON has no number for minus infinity, so silence is expected below as the finite level
  // -200.0.
  const double silence = -std::numeric_limits<double>::infinity();
  // The labels go in as SPEECH, MUSIC and come out sorted by name. The float 0.8f must print as
  // 0.8, not with the digits it gets when widened to double (0.800000011920929).
  const std::vector<std::pair<StateDto, std::string>> cases = {
      {AdaptiveShotSizeStateDto{4, 0.25, true},
       R"({"target":"adaptiveShotSize","deviceId":4,"score":0.25,"reduced":true})"},
      {AdaptiveShotSizeStateDto{4, 0.0, false},
       R"({"target":"adaptiveShotSize","deviceId":4,"score":0.0,"reduced":false})"},
      {AudioLevelStateDto{3, -6.0}, R"({"target":"audioLevel","deviceId":3,"level":-6.0})"},
      {AudioLevelStateDto{3, silence}, R"({"target":"audioLevel","deviceId":3,"level":-200.0})"},
      {AudioLabelEventDto::fromPredictions(3, {}), R"({"target":"audioLabel","deviceId":3,"labels":{}})"},
      {AudioLabelEventDto::fromPredictions(3, {{"SPEECH", 0.8f}, {"MUSIC", 0.15f}}),
       R"({"target":"audioLabel","deviceId":3,"labels":{"MUSIC":0.15,"SPEECH":0.8}})"},
  };
  for (const auto& [state, json] : cases) EXPECT_EQ(jsonOf(state), json);
}

// A clock that only moves when the test says so.
class ManualClock : public core::Stopwatch {
 public:
  std::int64_t nanoTime() const override { return now_; }
  void set(std::chrono::milliseconds at) { now_ = std::chrono::nanoseconds(at).count() + kOrigin; }

 private:
  // With a start away from zero, the results can only come from differences between two readings.
  static constexpr std::int64_t kOrigin = 123'456'789;
  std::int64_t now_ = kOrigin;
};

TEST(OverflowWarningTest, WarnsAtTheFirstDropThenAtMostOncePerWindow) {
  LogCapture log;
  ManualClock clock;
  OverflowWarning warning(core::Logger("tavo.test"), "dropped %d in %d ms, total %d", clock);
  struct Drop {
    std::chrono::milliseconds at;
    std::optional<std::string> logged;
  };
  // The first drop warns and opens a window. Those at 1000 and 4999 ms are only counted, and the
  // one at 5000 reports them with itself: 3 since the last warning, 4 in all. The next window
  // starts there, so 6000 and 6500 wait for the drop at 20000: again 3, total 7.
  const std::vector<Drop> drops = {
      {0ms, "dropped 1 in 5000 ms, total 1"},
      {1000ms, std::nullopt},
      {4999ms, std::nullopt},
      {5000ms, "dropped 3 in 5000 ms, total 4"},  // the middle number stays the window, not the real gap
      {6000ms, std::nullopt},                     // a burst that stops inside the window is never told alone
      {6500ms, std::nullopt},
      {20000ms, "dropped 3 in 5000 ms, total 7"},
  };
  for (const auto& drop : drops) {
    SCOPED_TRACE(drop.at.count());
    log.clear();
    clock.set(drop.at);
    warning.recordDrop();
    if (drop.logged) {
      EXPECT_EQ(log.lines(), std::vector<std::string>{*drop.logged});
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
  EXPECT_EQ(warning.total(), 7);
}

class StateStreamingHubTest : public ::testing::Test {
 protected:
  static StateDto level(int n) { return AudioLevelStateDto{n, -1.5}; }
  static std::string eventOf(int n) { return "data:" + jsonOf(level(n)) + "\n\n"; }

  // Declared before the hub, which refers to it and must be destroyed first.
  runtime::VirtualTimeScheduler workers_;
  StateStreamingHub hub_{workers_, workers_.clock()};
};

TEST_F(StateStreamingHubTest, WithoutSubscribersRecordsAreDiscardedSilently) {
  LogCapture log;
  // Far more than the 256 records one subscriber may hold, so keeping them for nobody would show
  // as drops.
  for (int n = 0; n < 1000; ++n) hub_.sendState(level(n));
  workers_.runDue();
  EXPECT_EQ(hub_.droppedTotal(), 0);
  EXPECT_TRUE(log.lines().empty());

  auto late = hub_.getStateStream();
  workers_.runDue();
  EXPECT_EQ(late->waiting(), 0u);  // no snapshot of what went before
}

TEST_F(StateStreamingHubTest, SendingHandsOverToAWorkerAndKeepsOneCallsOrder) {
  auto stream = hub_.getStateStream();
  hub_.sendStates({level(1), level(2), level(3)});
  // An empty call still queues its task, which makes two pending, but adds no event.
  hub_.sendStates({});
  EXPECT_EQ(workers_.pendingCount(), 2u);
  EXPECT_EQ(stream->waiting(), 0u);
  workers_.runDue();
  EXPECT_EQ(takeEvents(*stream), (std::vector<std::string>{eventOf(1), eventOf(2), eventOf(3)}));
}

TEST_F(StateStreamingHubTest, StalledSubscriberLosesTheRecordBeyond256AndIsCutOff) {
  LogCapture log;
  auto stalled = hub_.getStateStream();
  auto reading = hub_.getStateStream();
  std::vector<std::string> received;
  // Records 0 to 255 fill the stalled stream's 256 places, so it is still open after n == 255.
  // Record 256 does not fit and cuts it off; the 43 after it no longer count as drops, so the
  // total stays 1. The other stream is emptied in every round and receives all 300.
  for (int n = 0; n < 300; ++n) {
    hub_.sendState(level(n));
    workers_.runDue();
    for (auto& event : takeEvents(*reading)) received.push_back(std::move(event));
    if (n == 255) {
      EXPECT_TRUE(stalled->isOpen());
    }
  }
  EXPECT_FALSE(stalled->isOpen());
  EXPECT_TRUE(stalled->queue().takeAll().overflowed);
  EXPECT_EQ(hub_.subscriberCount(), 1u);
  EXPECT_EQ(hub_.droppedTotal(), 1);
  EXPECT_EQ(log.matching("State stream overflow"),
            std::vector<std::string>{
                "State stream overflow: dropped 1 stale event(s) in the last 5000 ms (total dropped=1)"});
  ASSERT_EQ(received.size(), 300u);
  EXPECT_EQ(received.back(), eventOf(299));
}

TEST(StateStreamingHubPoolTest, CallsOnManyWorkersNeverInterleave) {
  runtime::ThreadPool workers({.name = "state-test", .threads = 4});
  core::Stopwatch clock;
  StateStreamingHub hub(workers, clock);
  auto stream = hub.getStateStream();
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&hub, t] {
      for (int i = 0; i < 10; ++i) {
        // Each call gets three consecutive numbers starting at a multiple of 3: thread 1 with i =
        // 2 sends 36, 37 and 38.
        int base = (t * 10 + i) * 3;
        hub.sendStates(
            {AudioLevelStateDto{base, 0.0}, AudioLevelStateDto{base + 1, 0.0}, AudioLevelStateDto{base + 2, 0.0}});
      }
    });
  }
  for (auto& producer : producers) producer.join();
  // The stream is complete only once the queued emissions have run, so the pool must end before
  // the events are taken.
  workers.shutdown();
  ASSERT_TRUE(workers.awaitTermination(5s));
  auto events = takeEvents(*stream);
  ASSERT_EQ(events.size(), 120u);
  for (std::size_t i = 0; i < events.size(); i += 3) {
    // Calls may arrive in any order, so the first number of each group is read from its event and
    // the other two follow from it. The 11 skips the quoted key and its colon.
    auto first = std::stoi(events[i].substr(events[i].find("\"deviceId\":") + 11));
    EXPECT_EQ(first % 3, 0);
    EXPECT_EQ(events[i + 1], "data:" + jsonOf(AudioLevelStateDto{first + 1, 0.0}) + "\n\n");
    EXPECT_EQ(events[i + 2], "data:" + jsonOf(AudioLevelStateDto{first + 2, 0.0}) + "\n\n");
  }
}

TEST(StateStreamingHubPoolTest, OneProducersRecordsArriveInTheirOrder) {
  runtime::ThreadPool workers({.name = "state-test", .threads = 4});
  core::Stopwatch clock;
  StateStreamingHub hub(workers, clock);
  auto stream = hub.getStateStream();
  // Every record is a task of its own, so neighbours may be picked up by different workers; the
  // order has to come from the hub.
  for (int n = 0; n < 200; ++n) hub.sendState(AudioLevelStateDto{n, 0.0});
  workers.shutdown();
  ASSERT_TRUE(workers.awaitTermination(5s));
  auto events = takeEvents(*stream);
  ASSERT_EQ(events.size(), 200u);
  for (int n = 0; n < 200; ++n) EXPECT_EQ(events[n], "data:" + jsonOf(AudioLevelStateDto{n, 0.0}) + "\n\n") << n;
}

}  // namespace
}  // namespace tavo::rest::stream
