/*
 * Checks the dummy input's timing, pixels and ways of ending, then the matching and JSON form of
 * its descriptor. The fixture runs the input on a virtual clock that moves only through
 * advanceBy(), so arrival times can be compared exactly. The test of a stopping executor uses a
 * real thread pool and clock instead. Both record what the stream delivers in a Received.
 */
#include "input/dummy/dummy_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "input/dummy/dummy_input_descriptor.h"
#include "input/testing/scripted_video_input.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::input {
namespace {

using namespace std::chrono_literals;

struct Received {
  std::vector<VideoFramePtr> frames;
  std::vector<std::int64_t> arrivals;
  std::string error;
  bool completed = false;
};

// The observer keeps references to both arguments, so they must outlive the stream it subscribes
// to.
runtime::Observer<VideoFramePtr> recordInto(Received& received, core::Stopwatch& clock) {
  runtime::Observer<VideoFramePtr> observer;
  observer.onNext = [&received, &clock](const VideoFramePtr& frame) {
    received.frames.push_back(frame);
    received.arrivals.push_back(clock.nanoTime());
  };
  observer.onError = [&received](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      received.error = e.what();
    }
  };
  observer.onComplete = [&received] { received.completed = true; };
  return observer;
}

class DummyInputTest : public ::testing::Test {
 protected:
  runtime::Subscription subscribe(Received& received) {
    return input->getStream(scheduler->clock(), scheduler, std::nullopt)
        .subscribe(recordInto(received, scheduler->clock()));
  }

  // The clock starts at 5 ms rather than zero, so a timestamp that was never set cannot pass for
  // the time of subscription.
  std::shared_ptr<runtime::VirtualTimeScheduler> scheduler = std::make_shared<runtime::VirtualTimeScheduler>(5'000'000);
  std::shared_ptr<DummyInput> input = std::make_shared<DummyInput>("Studio");
};

TEST_F(DummyInputTest, FirstFrameIsBlack1280x720AndArrives33msAfterItWasMade) {
  EXPECT_EQ(input->getType(), "dummy");
  EXPECT_EQ(input->getFrameWidth(), 1280);
  EXPECT_EQ(input->getFrameHeight(), 720);

  Received received;
  auto subscription = subscribe(received);
  // The frame is made at subscription and due 33 ms later: nothing may arrive at 32 ms, and one
  // more millisecond releases it.
  scheduler->advanceBy(32ms);
  EXPECT_TRUE(received.frames.empty());
  scheduler->advanceBy(1ms);
  ASSERT_EQ(received.frames.size(), 1u);
  const cv::Mat& picture = received.frames[0]->frame();
  EXPECT_EQ(picture.cols, 1280);
  EXPECT_EQ(picture.rows, 720);
  EXPECT_EQ(picture.type(), CV_8UC3);
  // countNonZero() takes one channel only, so the three colour channels are first laid out as one,
  // without a copy.
  EXPECT_EQ(cv::countNonZero(picture.reshape(1)), 0);
  EXPECT_EQ(received.frames[0]->timestamp(), 5'000'000) << "stamped when made, at subscription";
  EXPECT_EQ(received.arrivals[0], 5'000'000 + 33'000'000);
}

TEST_F(DummyInputTest, MakesAboutThirtyFramesASecondEachWithItsOwnPixels) {
  Received received;
  auto subscription = subscribe(received);
  scheduler->advanceBy(1s);
  // Frame n arrives at n x 33 ms: the 30th at 990 ms, while the 31st would be due at 1023 ms.
  ASSERT_EQ(received.frames.size(), 30u);
  for (std::size_t i = 1; i < received.frames.size(); ++i) {
    EXPECT_EQ(received.frames[i]->timestamp() - received.frames[i - 1]->timestamp(), 33'000'000);
    // The recorder still holds both frames, so their buffers exist at the same time and different
    // addresses prove separate pixels.
    EXPECT_NE(received.frames[i]->frame().data, received.frames[i - 1]->frame().data);
  }
}

TEST_F(DummyInputTest, ClosingDropsTheNextFrameAndCompletesTheStream) {
  Received received;
  auto subscription = subscribe(received);
  // The first frame arrived at 33 ms and the second, made at that moment, is due at 66 ms. Closing
  // at 40 ms falls between them, so the second is pending and must not be delivered.
  scheduler->advanceBy(40ms);
  input->close();
  scheduler->advanceBy(200ms);
  EXPECT_EQ(received.frames.size(), 1u);
  EXPECT_TRUE(received.completed);
  EXPECT_EQ(scheduler->pendingCount(), 0u) << "no further frame is made";
}

TEST_F(DummyInputTest, LastSubscriberLeavingStopsProductionAfterTheGrace) {
  Received received;
  // Cancels the only subscription before the first frame is due. The input does not have to close
  // at once, but must have done so within the 2 s of virtual time that follow.
  subscribe(received).cancel();
  scheduler->advanceBy(2s);
  EXPECT_TRUE(input->isClosed());
  EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST(DummyInputExecutorTest, AnExecutorThatStopsEndsTheStreamInsteadOfStallingIt) {
  auto pool = std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{"dummy-test", 1});
  core::Stopwatch clock;
  auto input = std::make_shared<DummyInput>("dummy");
  Received received;
  auto subscription = input->getStream(clock, pool, std::nullopt).subscribe(recordInto(received, clock));
  // Stops the pool while the first frame still waits for its delay. The checks follow without
  // waiting, so the error has to reach the observer before close() returns.
  pool->close();
  EXPECT_EQ(received.error, "The input executor stopped");
  EXPECT_TRUE(input->isClosed()) << "a later request gets a new input";
}

TEST(DummyInputDescriptorTest, MatchesOnlyDummyInputsOfTheSameName) {
  DummyInputDescriptor studio("Studio");
  EXPECT_TRUE(studio.matches(DummyInput("Studio")));
  EXPECT_FALSE(studio.matches(DummyInput("Stage")));
  EXPECT_FALSE(studio.matches(DummyInput(std::nullopt)));
  EXPECT_TRUE(DummyInputDescriptor(std::nullopt).matches(DummyInput(std::nullopt)));
  // Same name but another class, which the exact type comparison in matches() has to reject.
  EXPECT_FALSE(studio.matches(testing::ScriptedVideoInput("Studio")));

  auto connected = studio.connect();
  ASSERT_NE(std::dynamic_pointer_cast<DummyInput>(connected), nullptr);
  EXPECT_TRUE(studio.matches(*connected));
  EXPECT_FALSE(connected->isClosed());
}

TEST(DummyInputDescriptorTest, JsonHoldsOnlyTheNameAndTheTextIsRecordStyle) {
  DummyInputDescriptor studio("Studio");
  nlohmann::ordered_json json = studio;
  EXPECT_EQ(json.dump(), R"({"name":"Studio"})");
  EXPECT_EQ(dummyInputDescriptorFromJson(json), studio);
  // An empty object lacks the name altogether and reads like a null one.
  EXPECT_EQ(dummyInputDescriptorFromJson(nlohmann::ordered_json::object()), DummyInputDescriptor(std::nullopt));
  EXPECT_EQ(studio.toString(), "DummyInputDescriptor[name=Studio]");
  EXPECT_EQ(DummyInputDescriptor(std::nullopt).toString(), "DummyInputDescriptor[name=null]");
  EXPECT_EQ(DummyInputDescriptor(std::nullopt).hashCode(), 0);
  EXPECT_THROW(dummyInputDescriptorFromJson(nlohmann::ordered_json::parse(R"({"name":3})")), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::input
