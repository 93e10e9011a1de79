/*
 * Drives the hub without real waiting: one virtual-time scheduler serves as both its workers and
 * its timer, so pushed events stay queued until a test calls runDue or advanceBy. A test attaches
 * streams, pushes notifications, lets the scheduler run and then reads what reached the streams.
 * In the tests of order and overflow a running number travels as the device id, which shows lost,
 * repeated or reordered events. A client that does not read is simply a stream from which the test
 * takes nothing.
 */
#include "rest/stream/gui_update_hub.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "rest/stream/gui_update_json.h"
#include "rest/stream/stream_test_support.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::rest::stream {
namespace {
using live::GUIUpdate;
using live::GUIUpdateType;
using testing::takeEvents;
using namespace std::chrono_literals;

TEST(GUIUpdateJsonTest, WritesTypeMessageAndDeviceIdInThatOrder) {
  auto quickEdit = GUIUpdate::forDevice(GUIUpdateType::QUICK_EDIT_PROTECTION_STARTED, 7);
  quickEdit.message = "Cam \"left\"";
  // An update without a message gives null and one without a device gives 0; the third case shows
  // that quotes inside a message are escaped.
  const std::vector<std::pair<GUIUpdate, std::string>> cases = {
      {GUIUpdate::of(GUIUpdateType::DEVICES_UPDATED), R"({"type":"DEVICES_UPDATED","message":null,"deviceId":0})"},
      {GUIUpdate::withMessage(GUIUpdateType::ERROR, "Port 52381 busy"),
       R"({"type":"ERROR","message":"Port 52381 busy","deviceId":0})"},
      {quickEdit, R"({"type":"QUICK_EDIT_PROTECTION_STARTED","message":"Cam \"left\"","deviceId":7})"},
  };
  for (const auto& [update, json] : cases) EXPECT_EQ(guiUpdateJsonText(update), json);
}

class GUIUpdateHubTest : public ::testing::Test {
 protected:
  static GUIUpdate numbered(int n) { return GUIUpdate::forDevice(GUIUpdateType::COMPONENTS_UPDATED, n); }
  // The exact wire text: no space after the colon, and the blank line that ends an event.
  static std::string eventOf(int n) { return "data:" + guiUpdateJsonText(numbered(n)) + "\n\n"; }
  // Each push followed by the deliveries it causes, and by a read of `reader` when one is given.
  void pushNumbered(int from, int to, http::PushStream* reader = nullptr) {
    // `to` is excluded: 0 to 256 makes 256 pushes. Running the due tasks after each push gives
    // every event its own hand-out instead of one for the whole batch.
    for (int n = from; n < to; ++n) {
      hub_.pushUpdate(numbered(n));
      workers_.runDue();
      if (reader) {
        for (auto& event : takeEvents(*reader)) received_.push_back(std::move(event));
      }
    }
  }

  runtime::VirtualTimeScheduler workers_;
  // The hub keeps references to the scheduler, so workers_ must stay declared first: it is built
  // before the hub and destroyed after it.
  GUIUpdateHub hub_{workers_, workers_};
  std::vector<std::string> received_;
};

// Counts what is handed to the workers, which run in virtual time.
class CountingExecutor final : public runtime::Executor {
 public:
  explicit CountingExecutor(runtime::Executor& target) : target_(target) {}
  void execute(std::function<void()> task) override {
    ++tasks;
    target_.execute(std::move(task));
  }
  int tasks = 0;

 private:
  runtime::Executor& target_;
};

TEST(GUIUpdateHubCostTest, APushCostsTheSameForOneSubscriberAndForFiveHundred) {
  runtime::VirtualTimeScheduler workers;
  CountingExecutor counted(workers);
  GUIUpdateHub hub(counted, workers);
  std::vector<std::shared_ptr<http::PushStream>> streams;
  for (int i = 0; i < 500; ++i) streams.push_back(hub.getMulti());
  // From here on only the tasks of the pushes count, not any from attaching the streams.
  counted.tasks = 0;
  hub.pushUpdates({GUIUpdate::of(GUIUpdateType::DEVICES_UPDATED), GUIUpdate::of(GUIUpdateType::PERSONS_UPDATED)});
  // The push before has set the hub's hand-out flag and queued the task; this one finds the flag
  // set and only appends its event.
  hub.pushUpdate(GUIUpdate::of(GUIUpdateType::SWITCHER_STATE_UPDATED));
  // Nothing per subscriber on the pushing thread: one hand-out task for all of them.
  EXPECT_EQ(counted.tasks, 1);
  workers.runDue();
  for (const auto& stream : streams) ASSERT_EQ(takeEvents(*stream).size(), 3u);
}

TEST_F(GUIUpdateHubTest, PushesReachOnlyStreamsOpenAtThatMoment) {
  hub_.pushUpdate(GUIUpdate::of(GUIUpdateType::DEVICES_UPDATED));
  auto first = hub_.getMulti();
  workers_.runDue();
  EXPECT_EQ(first->waiting(), 0u);

  hub_.pushUpdates(
      {GUIUpdate::of(GUIUpdateType::SWITCHER_CONFIG_UPDATED), GUIUpdate::of(GUIUpdateType::SWITCHER_STATE_UPDATED)});
  // Attaches while events 1 and 2 are queued but not handed out, so it joins after 2 and gets only
  // event 3.
  auto second = hub_.getMulti();
  hub_.pushUpdate(GUIUpdate::of(GUIUpdateType::PROJECT_UPDATED));
  // Delivery is the workers' job, never the pusher's.
  EXPECT_EQ(first->waiting(), 0u);
  workers_.runDue();

  EXPECT_EQ(takeEvents(*first), (std::vector<std::string>{
                                    "data:{\"type\":\"SWITCHER_CONFIG_UPDATED\",\"message\":null,\"deviceId\":0}\n\n",
                                    "data:{\"type\":\"SWITCHER_STATE_UPDATED\",\"message\":null,\"deviceId\":0}\n\n",
                                    "data:{\"type\":\"PROJECT_UPDATED\",\"message\":null,\"deviceId\":0}\n\n",
                                }));
  EXPECT_EQ(takeEvents(*second),
            std::vector<std::string>{"data:{\"type\":\"PROJECT_UPDATED\",\"message\":null,\"deviceId\":0}\n\n"});
}

TEST_F(GUIUpdateHubTest, ConcurrentPushersNeverCutOffAReaderWhoseStageHasRoom) {
  auto stream = hub_.getMulti();
  // No worker runs meanwhile: the pushes alone must find room in the stage rather than overflow the buffer.
  std::vector<std::thread> pushers;
  for (int t = 0; t < 4; ++t) {
    pushers.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) hub_.pushUpdate(numbered(t * 1000 + i));
    });
  }
  // 200 events stay below the pending bound of 1024 and the stage's 256, so one hand-out delivers
  // them all without the buffer.
  for (auto& pusher : pushers) pusher.join();
  workers_.runDue();
  ASSERT_TRUE(stream->isOpen());
  auto events = takeEvents(*stream);
  ASSERT_EQ(events.size(), 200u);
  std::vector<int> next = {0, 1000, 2000, 3000};
  // Pushers may interleave, but each one's own events must keep their order. The id divided by
  // 1000 gives the pusher: 2003 belongs to entry 2, which expects it right after 2002.
  for (const auto& event : events) {
    auto id = std::stoi(event.substr(event.find("\"deviceId\":") + 11));
    auto& expected = next[id / 1000];
    EXPECT_EQ(id, expected) << "out of order or torn";
    expected = id + 1;
  }
}

TEST_F(GUIUpdateHubTest, StalledReaderIsCutOffOnceStageAndBufferAreFullOthersGoOn) {
  auto stalled = hub_.getMulti();
  auto reading = hub_.getMulti();

  pushNumbered(0, 256, reading.get());
  EXPECT_EQ(stalled->waiting(), GUIUpdateHub::kDeliveryStageSize);
  pushNumbered(256, 266, reading.get());  // into the stalled reader's buffer
  // Re-checks 10 ms apart find the stage still full; a full buffer alone does not end the stream.
  workers_.advanceBy(100ms);
  EXPECT_TRUE(stalled->isOpen());
  EXPECT_EQ(hub_.subscriberCount(), 2u);

  // Event 266 finds 256 events in the stage and ten in the buffer. The hub then writes the oldest
  // buffered one into the full stage, which overflows and ends the stream.
  pushNumbered(266, 267, reading.get());
  EXPECT_FALSE(stalled->isOpen());
  EXPECT_TRUE(stalled->queue().takeAll().overflowed);
  EXPECT_EQ(hub_.subscriberCount(), 1u);

  pushNumbered(267, 300, reading.get());
  ASSERT_EQ(received_.size(), 300u);
  for (int n = 0; n < 300; ++n) EXPECT_EQ(received_[n], eventOf(n));
}

TEST_F(GUIUpdateHubTest, BufferedNotificationsMoveOnAsSoonAsTheStageHasRoom) {
  auto stream = hub_.getMulti();
  pushNumbered(0, 256);
  pushNumbered(256, 261);  // five wait in the buffer
  // 256 and not 261: virtual time has not moved, so the re-check is not due yet.
  ASSERT_EQ(takeEvents(*stream).size(), 256u);

  // No further push comes: the workers' own re-check must bring the five.
  workers_.advanceBy(50ms);
  auto rest = takeEvents(*stream);
  ASSERT_EQ(rest.size(), 5u);
  EXPECT_EQ(rest.front(), eventOf(256));
  EXPECT_EQ(rest.back(), eventOf(260));
}

TEST_F(GUIUpdateHubTest, EndedStreamIsDetached) {
  auto stream = hub_.getMulti();
  ASSERT_EQ(hub_.subscriberCount(), 1u);
  stream->end(http::StreamEnd::ClientGone);
  // No worker has run since: the stream's end callback itself removes the subscriber.
  EXPECT_EQ(hub_.subscriberCount(), 0u);
  hub_.pushUpdate(GUIUpdate::of(GUIUpdateType::DEVICES_UPDATED));
  workers_.runDue();
  EXPECT_EQ(stream->waiting(), 0u);
}

}  // namespace
}  // namespace tavo::rest::stream
