#include "input/decklink/decklink_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "input/decklink/decklink_discoverer.h"
#include "input/decklink/decklink_input_descriptor.h"
#include "input/testing/captured_log.h"
#include "runtime/scheduled_thread_pool.h"
#include "testing/fake_decklink_bridge.h"
#include "testing/quadrant_picture.h"

namespace tavo::input {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::FakeDeckLinkBridge;

TEST(DeckLinkInputFrameTest, CopiesRowsWithoutTheirPaddingAfterCheckingTheLayout) {
  struct Case {
    int width, height;
    std::int64_t rowBytes;
    std::int64_t shortBy;  // bytes fewer than the layout needs
    std::string error;
  };
  // A row of 64 pixels takes 192 bytes, so 192 means no padding and 208 means 16 bytes of it. The
  // third case offers one byte less than 35 * 208 + 192 = 7472. The last two fail on the layout
  // itself: no width, and a row one byte shorter than its pixels.
  const Case cases[] = {
      {64, 36, 192, 0, ""},
      {64, 36, 208, 0, ""},
      {64, 36, 208, 1, "DeckLink frame buffer too small: length=7471, required=7472"},
      {0, 36, 208, 0, "Invalid DeckLink frame layout: 0x36, rowBytes=208"},
      {64, 36, 191, 0, "Invalid DeckLink frame layout: 64x36, rowBytes=191"},
  };
  for (const auto& c : cases) {
    // Ends with the last row's pixels and no padding, the smallest length copyFrame accepts.
    std::int64_t length = (c.height - 1) * c.rowBytes + std::int64_t{3} * c.width;
    // The width given to the helper is kept at one or more for the zero-width case, whose buffer
    // content is not read because the layout is refused first.
    auto buffer = testing_support::quadrantBuffer(std::max(c.width, 1), c.height, 3, c.rowBytes, length);
    try {
      auto picture = DeckLinkInput::copyFrame(buffer.data(), length - c.shortBy, c.width, c.height, c.rowBytes);
      // Reaching this line fails a case that expects an error, and an unexpected invalid_argument
      // fails below, where its text is compared with an empty one.
      EXPECT_TRUE(c.error.empty()) << c.error;
      EXPECT_EQ(cv::norm(picture, testing_support::quadrantPicture(c.width, c.height), cv::NORM_INF), 0);
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// A card of the stand-in bridge, opened from its descriptor and watched on a real thread.
class DeckLinkInputTest : public ::testing::Test {
 protected:
  // What one subscriber saw. The observer's callbacks hold it by reference, so it has to outlive
  // the subscription; the tests declare it first for that reason.
  struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<VideoFramePtr> frames;
    std::string error;
    bool ended = false;

    // The predicate runs with the mutex held, so it may read the fields but must not lock again.
    // False means the limit passed, which lets a test fail instead of hang.
    bool waitFor(std::function<bool()> done, std::chrono::milliseconds limit = 10s) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, limit, done);
    }
  };

  void use(json frames, const char* variant = "full") {
    // Ends an earlier bridge before the next is built; the assignment alone would construct the
    // new one while the old still existed.
    bridge.reset();
    bridge = std::make_unique<FakeDeckLinkBridge>(
        json{{"devices", {{{"model", "Mini Recorder"}, {"display", "Cam A"}, {"persistentId", 4242}}}},
             {"frames", std::move(frames)}},
        variant);
    native = std::make_shared<decklink::DeckLinkNative>(
        decklink::LibrarySearch{std::nullopt, bridge->workingDirectory(), "Linux"});
    input = std::dynamic_pointer_cast<DeckLinkInput>(DeckLinkInputDescriptor(4242, 0, "M", "Cam A", native).connect());
  }

  runtime::Subscription watch(Watch& watch) {
    runtime::Observer<VideoFramePtr> observer;
    observer.onNext = [&watch](const VideoFramePtr& frame) {
      std::lock_guard lock(watch.mutex);
      watch.frames.push_back(frame);
      watch.changed.notify_all();
    };
    observer.onError = [&watch](std::exception_ptr error) {
      // The callbacks take the mutex before they change a field and then notify, so a waiter can't
      // miss the change between its check and its sleep.
      std::lock_guard lock(watch.mutex);
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        watch.error = e.what();
      }
      watch.ended = true;
      watch.changed.notify_all();
    };
    observer.onComplete = [&watch] {
      std::lock_guard lock(watch.mutex);
      watch.ended = true;
      watch.changed.notify_all();
    };
    return input->getStream(clock, executor).subscribe(std::move(observer));
  }

  // Leaving the stream closes the capture only after the one-second grace, so the log is polled.
  // On timeout this returns quietly and the expectations after it report the missing release.
  void waitForRelease() {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (bridge->log("release_decklink_session_handle").empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
  }

  // Members are destroyed in reverse order: the input goes first, then the binding and the bridge
  // it talks to, while the executor and the clock that the stream refers to last longer.
  testing::CapturedLog log;
  core::Stopwatch clock;
  std::shared_ptr<runtime::ScheduledThreadPool> executor =
      std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{.name = "input", .threads = 2});
  std::unique_ptr<FakeDeckLinkBridge> bridge;
  std::shared_ptr<decklink::DeckLinkNative> native;
  std::shared_ptr<DeckLinkInput> input;
};

TEST_F(DeckLinkInputTest, DeliversTheCardsPicturesAndClosesTheSessionAtTheEnd) {
  // 1920 pixels take 5760 bytes, so each row carries 16 bytes of padding that must not show up in
  // the picture.
  use({{"width", 1920}, {"height", 1080}, {"rowBytes", 5776}, {"rate", 60}});
  EXPECT_EQ(input->getFrameWidth(), -1);
  Watch frames;
  {
    // The subscription ends with this block, which starts the grace period and leads to the
    // release awaited below.
    auto subscription = watch(frames);
    ASSERT_TRUE(frames.waitFor([&] { return frames.frames.size() >= 3; }));
    EXPECT_EQ(cv::norm(frames.frames[0]->frame(), testing_support::quadrantPicture(1920, 1080), cv::NORM_INF), 0);
    EXPECT_EQ(input->getFrameWidth(), 1920);
    EXPECT_EQ(input->getFrameHeight(), 1080);
  }
  waitForRelease();
  EXPECT_TRUE(input->isClosed());
  auto calls = bridge->log();
  // The callback, format and limit have to be in place before the capture starts, so the first
  // five calls are compared in order.
  EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 5),
              ElementsAre("create_decklink_session_by_persistent_id 4242", "set_frame_callback_for_session",
                          "set_output_format_for_session 2", "set_frame_limit_fps_for_session 30.0",
                          "start_capture_for_session"));
  EXPECT_THAT(calls, Contains("stop_capture_for_session"));
  EXPECT_EQ(calls.back(), "release_decklink_session_handle");
  EXPECT_THAT(calls, Not(Contains("callback after release")));
}

TEST_F(DeckLinkInputTest, ABadFrameFailsTheStreamAndClosesTheCaptureFromItsOwnCallback) {
  // Two good frames come before the short one, whose copy throws inside the bridge's callback;
  // emitFrame then reports the error and closes the capture from that same thread.
  use({{"width", 64}, {"height", 36}, {"rowBytes", 208}, {"rate", 100}, {"badAfter", 2}});
  Watch frames;
  auto subscription = watch(frames);
  ASSERT_TRUE(frames.waitFor([&] { return frames.ended; }));
  EXPECT_EQ(frames.error, "DeckLink frame buffer too small: length=7471, required=7472");
  EXPECT_EQ(frames.frames.size(), 2u);
  waitForRelease();
  // Gives a stray callback time to reach the log before its absence is checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_THAT(bridge->log(), Not(Contains("callback after release")));
  // Closing from within the callback must also give back its slot, or later captures would run out
  // of them.
  EXPECT_EQ(decklink::DeckLinkCapture::freeCallbackSlots(), decklink::DeckLinkCapture::kCallbackSlots);
}

TEST_F(DeckLinkInputTest, ACaptureThatCannotBeSetUpIsReleasedAndTheStreamFails) {
  // This bridge lacks the function for the frame limit, so setup fails when a session already
  // exists and has to be released.
  use({{"rate", 30}}, "no_limit");
  Watch frames;
  auto subscription = watch(frames);
  ASSERT_TRUE(frames.waitFor([&] { return frames.ended; }));
  // The reason goes with the failure, which the component shows and logs; the input adds no line of its own.
  EXPECT_EQ(frames.error,
            "Could not start DeckLink input Cam A: Native DeckLink bridge does not export symbol: "
            "set_frame_limit_fps_for_session");
  // No wait is needed: startCapture closes the refused capture before it sends the error.
  EXPECT_THAT(bridge->log(), Contains("release_decklink_session_handle"));
  EXPECT_THAT(bridge->log(), Not(Contains("start_capture_for_session")));
  EXPECT_THAT(log.matching("Could not start DeckLink input"), ::testing::IsEmpty());
}

TEST(DeckLinkInputDescriptorTest, MatchesByPersistentIdAndKeepsItsJsonOrder) {
  DeckLinkInputDescriptor descriptor(4242, 1, "Mini Recorder", "Cam A");
  auto input = descriptor.connect();
  // Another index and other names still match the input, while a different id does not; equality,
  // unlike matching, counts the index.
  EXPECT_TRUE(DeckLinkInputDescriptor(4242, 3, "Other", "B").matches(*input));
  EXPECT_FALSE(DeckLinkInputDescriptor(4243, 1, "Mini Recorder", "Cam A").matches(*input));
  EXPECT_FALSE(descriptor == DeckLinkInputDescriptor(4242, 3, "Mini Recorder", "Cam A"));
  EXPECT_EQ(nlohmann::ordered_json(descriptor).dump(),
            R"({"persistentId":4242,"index":1,"modelName":"Mini Recorder","displayName":"Cam A"})");
  // Neither side has a binding here, and equality would ignore one anyway.
  EXPECT_EQ(deckLinkInputDescriptorFromJson(nlohmann::ordered_json(descriptor)), descriptor);
  EXPECT_EQ(descriptor.toString(),
            "DeckLinkInputDescriptor[persistentId=4242, index=1, modelName=Mini Recorder, displayName=Cam A]");
  EXPECT_EQ(input->toString(),
            "DeckLinkInput{persistentId=4242, index=1, modelName='Mini Recorder', displayName='Cam A', "
            "frameWidth=-1, frameHeight=-1}");
  EXPECT_THROW(deckLinkInputDescriptorFromJson(json::parse(R"({"persistentId": "x"})")), std::invalid_argument);
}

TEST(DeckLinkDiscovererTest, ListsTheCardsAsDescriptors) {
  FakeDeckLinkBridge bridge(json{{"devices", {{{"model", "M"}, {"display", "Cam A"}, {"persistentId", 9}}}}});
  auto native = std::make_shared<decklink::DeckLinkNative>(
      decklink::LibrarySearch{std::nullopt, bridge.workingDirectory(), "Linux"});
  testing::CapturedLog log;
  auto found = DeckLinkDiscoverer(native).discover({});
  // The expected descriptor has no binding, yet it equals the discovered one because the
  // comparison leaves the binding out.
  EXPECT_THAT(found, ElementsAre(DeckLinkInputDescriptor(9, 0, "M", "Cam A")));
  EXPECT_THAT(log.matching("Discovering DeckLink devices"), ::testing::SizeIs(1));
}

}  // namespace
}  // namespace tavo::input
