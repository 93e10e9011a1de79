/*
 * Tests what a subscriber of a video input sees, from single frames to the life of the shared
 * stream. The first tests call resizing, cropping and frame equality directly. The fixture then
 * drives a scripted source on virtual time through sharing, the grace period, the end of the
 * source and a failed open. The last two tests use real threads, one for requests that meet during
 * an open and one for an executor that closes during the grace.
 */
#include "input/video_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/interruption.h"
#include "input/audio_frame.h"
#include "input/input_errors.h"
#include "input/testing/scripted_video_input.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::input {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedVideoInput;

cv::Mat picture(int width, int height) {
  return cv::Mat(height, width, CV_8UC3, cv::Scalar(10, 20, 30));
}

struct SizeCase {
  int width, height, expectedWidth, expectedHeight;
};

// The tighter side sets the factor. 4096 x 2160 gives 0.3125 for the width and 0.333 for the
// height, so 0.3125 and 1280 x 675. 1281 x 720 is one column too wide: 720 * 1280 / 1281 is 719.4,
// which ends as 719 rows.
TEST(VideoInputTest, LimitsFramesTo1280x720KeepingTheAspectRatio) {
  const std::vector<SizeCase> cases{
      {1920, 1080, 1280, 720}, {1920, 1200, 1152, 720}, {2000, 500, 1280, 320},
      {4096, 2160, 1280, 675}, {1281, 720, 1280, 719},  {720, 1280, 405, 720},
  };
  for (const auto& c : cases) {
    auto fitted = VideoInput::resizeIfTooLarge(picture(c.width, c.height));
    EXPECT_EQ(fitted.cols, c.expectedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(fitted.rows, c.expectedHeight) << c.width << "x" << c.height;
    EXPECT_EQ(fitted.type(), CV_8UC3);
  }
}

TEST(VideoInputTest, FramesThatFitPassAsTheSameMatrix) {
  // The empty matrix has no rows or columns, so it passes the size check before anything is
  // divided by its sides.
  for (auto source : {picture(1280, 720), picture(640, 360), cv::Mat()}) {
    auto fitted = VideoInput::resizeIfTooLarge(source);
    EXPECT_EQ(fitted.data, source.data);
    EXPECT_EQ(fitted.size(), source.size());
  }
}

struct CropCase {
  CropRect crop;
  int x, y, width, height;  // the expected window of the 1920 x 1080 frame
};

// An overlapping window is cut at the frame's edge: from (1800, 1000) only 120 x 80 of the 400 x
// 300 remain. A window that starts on or past the edge has no overlap, and the whole frame is
// expected instead of an empty view.
TEST(CropRectTest, SafeApplyCutsAViewClampedToTheFrame) {
  auto frame = picture(1920, 1080);
  const std::vector<CropCase> cases{
      {CropRect(100, 50, 400, 300), 100, 50, 400, 300}, {CropRect(1800, 1000, 400, 300), 1800, 1000, 120, 80},
      {CropRect(1920, 0, 10, 10), 0, 0, 1920, 1080},    {CropRect(0, 1080, 10, 10), 0, 0, 1920, 1080},
      {CropRect(0, 0, 5000, 5000), 0, 0, 1920, 1080},
  };
  for (const auto& c : cases) {
    auto view = c.crop.safeApply(frame);
    EXPECT_EQ(view.cols, c.width) << c.crop.toString();
    EXPECT_EQ(view.rows, c.height) << c.crop.toString();
    // ptr() takes the row first, hence y before x. Equal addresses show that the crop copied
    // nothing.
    EXPECT_EQ(view.data, frame.ptr(c.y, c.x)) << c.crop.toString() << " must share the frame's pixels";
  }
  EXPECT_TRUE(CropRect(0, 0, 1, 1).safeApply(cv::Mat()).empty());
}

TEST(CropRectTest, RejectsNegativePositionsBeforeEmptySizes) {
  // This rectangle breaks both rules, so the message shows which check comes first.
  EXPECT_THAT([] { CropRect(-1, 0, 0, 0); },
              ::testing::ThrowsMessage<std::invalid_argument>("x and y must not be negative"));
  EXPECT_THAT([] { CropRect(0, -5, 10, 10); },
              ::testing::ThrowsMessage<std::invalid_argument>("x and y must not be negative"));
  EXPECT_THAT([] { CropRect(0, 0, 0, 10); },
              ::testing::ThrowsMessage<std::invalid_argument>("width and height must be positive"));
  EXPECT_THAT([] { CropRect(0, 0, 10, 0); },
              ::testing::ThrowsMessage<std::invalid_argument>("width and height must be positive"));
}

TEST(CropRectTest, JsonRoundTripAndChecks) {
  CropRect crop(1, 2, 3, 4);
  nlohmann::ordered_json json = crop;
  EXPECT_EQ(json.dump(), R"({"x":1,"y":2,"width":3,"height":4})");
  EXPECT_EQ(cropRectFromJson(json), crop);
  EXPECT_EQ(crop.toString(), "CropRect[x=1, y=2, width=3, height=4]");

  auto parse = [](const char* text) { return cropRectFromJson(nlohmann::ordered_json::parse(text)); };
  EXPECT_THAT([&] { parse(R"({"x":-1,"y":0,"width":5,"height":5})"); },
              ::testing::ThrowsMessage<std::invalid_argument>(::testing::HasSubstr("x and y must not be negative")));
  EXPECT_THAT(
      [&] { parse(R"({"x":0,"y":0,"width":0,"height":5})"); },
      ::testing::ThrowsMessage<std::invalid_argument>(::testing::HasSubstr("width and height must be positive")));
  // A number written as a string is refused, not converted.
  EXPECT_THROW(parse(R"({"x":"1","y":0,"width":5,"height":5})"), std::invalid_argument);
  // 4294967296 is 2^32, which cut down to 32 bits would become 0, a valid x; the parser has to
  // notice the overflow.
  EXPECT_THROW(parse(R"({"x":4294967296,"y":0,"width":5,"height":5})"), std::invalid_argument);
  EXPECT_THROW(parse("[1,2,3,4]"), std::invalid_argument);
}

TEST(VideoInputTest, CropsFirstThenLimitsAndKeepsTheTimestamp) {
  auto frame = makeVideoFrame(picture(3840, 2160), 777);
  // The order shows in the size. Cropping first gives 2000 x 2000, and the factor min(0.64, 0.36)
  // makes it 720 x 720. Limiting first would give 1280 x 720, which a crop of 2000 x 2000 leaves
  // whole.
  auto fitted = VideoInput::fitFrame(frame, CropRect(0, 0, 2000, 2000));
  EXPECT_EQ(fitted->frame().cols, 720);
  EXPECT_EQ(fitted->frame().rows, 720);
  EXPECT_EQ(fitted->timestamp(), 777);

  auto small = makeVideoFrame(picture(1280, 720), 5);
  // Compares the shared pointers, so a new frame with the same picture would fail here.
  EXPECT_EQ(VideoInput::fitFrame(small, std::nullopt), small) << "an unchanged frame is passed on as it is";
  auto cropped = VideoInput::fitFrame(small, CropRect(10, 20, 100, 50));
  EXPECT_EQ(cropped->frame().data, small->frame().ptr(20, 10));
  EXPECT_EQ(cropped->timestamp(), 5);
}

TEST(VideoFrameTest, EqualityIsByTimestampAndSharedPixels) {
  auto pixels = picture(4, 4);
  // Copying a cv::Mat copies its header and shares the pixels, so frames made from `pixels` point
  // at the same data; clone() gives the other frame its own.
  VideoFrame frame(pixels, 9);
  EXPECT_TRUE(frame == VideoFrame(pixels, 9));
  EXPECT_FALSE(frame == VideoFrame(pixels, 10));
  EXPECT_FALSE(frame == VideoFrame(pixels.clone(), 9)) << "equal pixel values are not the same frame";
  EXPECT_EQ(frame.toString(), "VideoFrame[frame=Mat [ 4*4*CV_8UC3 ], timestamp=9]");
}

TEST(AudioFrameTest, LevelIsTheRootMeanSquareAndNaNLevelsAreEqual) {
  auto frame = AudioFrame::of({0.5f, -0.5f, 0.5f, -0.5f}, 3);
  // The mean of four squares of 0.25 is 0.25, and its root 0.5. An empty frame must give 0 and not
  // the NaN of 0 / 0.
  EXPECT_DOUBLE_EQ(frame.level(), 0.5);
  EXPECT_EQ(AudioFrame::of({}, 1).level(), 0.0);
  // Plain == would answer the other way in both cases: NaN differs from itself, while 0.0f equals
  // -0.0f.
  EXPECT_TRUE(AudioFrame({1.0f}, 1, std::nan("")) == AudioFrame({1.0f}, 1, std::nan("")));
  EXPECT_FALSE(AudioFrame({0.0f}, 1, 0.0) == AudioFrame({-0.0f}, 1, 0.0));
  EXPECT_EQ(AudioFrame({0.5f, -0.25f}, 7, 0.5).toString(), "AudioFrame{frame=[0.5, -0.25], timestamp=7, level=0.5}");
}

// The shared stream of one input, on virtual time so the one-second grace is exact.
class InputStreamTest : public ::testing::Test {
 protected:
  struct Received {
    std::vector<std::int64_t> timestamps;
    std::vector<const void*> pixels;
    std::string error;
    bool completed = false;
  };

  // Records what one subscriber gets into `received`, which is held by reference and so must
  // outlive the subscription. Tests declare it before the handle for that reason. The virtual
  // scheduler serves as both clock and executor, so the grace timer moves only with advanceBy().
  runtime::Subscription subscribe(Received& received, std::optional<CropRect> crop = std::nullopt) {
    runtime::Observer<VideoFramePtr> observer;
    observer.onNext = [&received](const VideoFramePtr& frame) {
      received.timestamps.push_back(frame->timestamp());
      received.pixels.push_back(frame->frame().data);
    };
    observer.onError = [&received](std::exception_ptr error) {
      try {
        // An exception_ptr can't be read directly; rethrowing it is the way to its message.
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        received.error = e.what();
      }
    };
    observer.onComplete = [&received] { received.completed = true; };
    return input->getStream(scheduler->clock(), scheduler, crop).subscribe(std::move(observer));
  }

  std::shared_ptr<runtime::VirtualTimeScheduler> scheduler = std::make_shared<runtime::VirtualTimeScheduler>();
  std::shared_ptr<ScriptedVideoInput> input = std::make_shared<ScriptedVideoInput>();
};

TEST_F(InputStreamTest, SubscribersShareOneSourceAndLateOnesSeeOnlyLaterFrames) {
  Received first, second;
  auto a = subscribe(first);
  input->emit(picture(8, 8), 1);
  auto b = subscribe(second, CropRect(2, 2, 4, 4));
  auto frame = makeVideoFrame(picture(8, 8), 2);
  input->emit(frame);

  EXPECT_EQ(input->subscriptionCount(), 1);
  EXPECT_EQ(first.timestamps, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(second.timestamps, (std::vector<std::int64_t>{2}));
  EXPECT_EQ(first.pixels.back(), frame->frame().data) << "no copy for a subscriber without crop";
  EXPECT_EQ(second.pixels.back(), frame->frame().ptr(2, 2)) << "each subscriber gets its own crop, as a view";
}

TEST_F(InputStreamTest, SourceRunsOnWhileASubscriberReturnsWithinTheGrace) {
  Received first, second, third;
  {
    auto a = subscribe(first);
    auto b = subscribe(second);
  }
  scheduler->advanceBy(999ms);
  auto c = subscribe(third);
  // Goes far past the end of the first grace, so a timer that the new subscriber had not called
  // off would have closed the input by now.
  scheduler->advanceBy(5s);
  input->emit(picture(8, 8), 3);

  EXPECT_EQ(input->subscriptionCount(), 1);
  EXPECT_EQ(input->endedCount(), 0);
  EXPECT_FALSE(input->isClosed());
  EXPECT_EQ(third.timestamps, (std::vector<std::int64_t>{3}));
}

TEST_F(InputStreamTest, SourceIsCancelledAndTheInputClosedOneSecondAfterTheLastSubscriberLeft) {
  Received first;
  { auto a = subscribe(first); }
  scheduler->advanceBy(999ms);
  EXPECT_FALSE(input->isClosed());
  // Completes the 1000 ms exactly; the check at 999 ms rules out an earlier close.
  scheduler->advanceBy(1ms);
  EXPECT_EQ(input->endedCount(), 1);
  EXPECT_TRUE(input->isClosed());
  EXPECT_EQ(input->closeCount(), 1);
}

TEST_F(InputStreamTest, EndOfTheSourceReachesEverySubscriberAndClosesTheInput) {
  for (bool fails : {true, false}) {
    // The end of the source closes the input, so each round needs a new one.
    input = std::make_shared<ScriptedVideoInput>();
    Received first, second;
    auto a = subscribe(first);
    auto b = subscribe(second);
    fails ? input->fail("camera gone") : input->complete();
    for (const auto* received : {&first, &second}) {
      EXPECT_EQ(received->error, fails ? "camera gone" : "");
      EXPECT_EQ(received->completed, !fails);
    }
    EXPECT_TRUE(input->isClosed());
    // Both handles are still held here, so the close comes from the end of the source and not from
    // subscribers leaving.
    EXPECT_EQ(input->closeCount(), 1);
  }
}

TEST_F(InputStreamTest, AFailedOpenKeepsNoStreamAndTheNextRequestTriesAgain) {
  input->openFailure = [] { throw std::runtime_error("no such source"); };
  EXPECT_THROW(input->getStream(scheduler->clock(), scheduler, std::nullopt), std::runtime_error);
  EXPECT_FALSE(input->getStreamIfOpen().has_value());
  input->openFailure = nullptr;
  Received first;
  auto a = subscribe(first);
  // The failed open threw before it was counted, so the one creation is the second request's.
  EXPECT_EQ(input->createCount(), 1);
  EXPECT_TRUE(input->getStreamIfOpen().has_value());
  subscribe(first).cancel();
  EXPECT_EQ(input->createCount(), 1) << "the shared stream is built once";
}

// Components that share a camera ask for its stream at once. The first request opens it; the others wait for that
// open instead of each opening after the other (ten silent cameras took ten time-outs), take its outcome, and a
// stop of their own thread ends their wait at once, as a stop of the opener ends the open, which a waiter then
// takes up.
TEST(InputStreamOpeningTest, RequestsDuringAnOpenShareItsOutcomeAndAStopEndsAnyWaitAtOnce) {
  auto scheduler = std::make_shared<runtime::VirtualTimeScheduler>();
  auto input = std::make_shared<ScriptedVideoInput>();
  std::mutex mutex;
  std::condition_variable_any changed;
  int opens = 0;
  bool answered = false;
  std::string failure;
  // Runs inside createStream() on the opening thread and holds the open there until the test
  // answers it. An empty `failure` lets the open succeed, other text makes it throw, and a stop of
  // that thread ends the wait early.
  input->openFailure = [&] {
    std::unique_lock lock(mutex);
    ++opens;
    changed.notify_all();
    core::waitInterruptible(changed, lock, [&] { return answered; });
    if (!failure.empty()) throw InputIOError(failure);
  };
  auto answer = [&](std::string with) {
    std::lock_guard lock(mutex);
    failure = std::move(with);
    answered = true;
    changed.notify_all();
  };
  auto opensSoFar = [&] {
    std::lock_guard lock(mutex);
    return opens;
  };
  // A request on a thread of its own, ended by `stop`; answers what it met. However the test ends, every open is
  // answered and every request stopped before the threads are joined.
  std::vector<std::shared_future<std::string>> launched;
  std::vector<std::stop_source> stops;
  struct Release {
    std::function<void()> release;
    ~Release() { release(); }
  } release{[&] {
    for (auto& stop : stops) stop.request_stop();
    answer("");
  }};
  auto request = [&](std::stop_source stop) {
    // Copies of a stop_source share one stop state, so stopping this copy also stops the caller's
    // and the thread's.
    stops.push_back(stop);
    launched.push_back(std::async(std::launch::async, [&, stop] {
                         core::ScopedStopToken scope(stop.get_token());
                         try {
                           input->getStream(scheduler->clock(), scheduler, std::nullopt);
                           return std::string("opened");
                         } catch (const std::exception& e) {
                           return std::string(e.what());
                         }
                       }).share());
    return launched.back();
  };
  auto waitFor = [](const std::function<bool()>& done) {
    // Polls for about a second at most, 200 times 5 ms, then asks once more.
    for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
  };

  std::stop_source opener, waiter, stopped;
  auto first = request(opener);
  ASSERT_TRUE(waitFor([&] { return opensSoFar() == 1; }));
  auto second = request(waiter);
  auto third = request(stopped);
  // Nothing shows from outside that a request is waiting on another's open, so the two get 50 ms
  // to arrive there.
  std::this_thread::sleep_for(50ms);
  // The open is still unanswered at this point, so only the stop can end the third request.
  stopped.request_stop();
  EXPECT_EQ(third.wait_for(500ms), std::future_status::ready) << "a stop ends the wait for another's open";
  answer("no data for 5000 ms");
  ASSERT_EQ(first.wait_for(2s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(2s), std::future_status::ready) << "the waiter opened after the opener";
  EXPECT_EQ(first.get(), "no data for 5000 ms");
  EXPECT_EQ(second.get(), "no data for 5000 ms") << "the waiter shares the open's outcome";
  EXPECT_EQ(third.get(), "interrupted");
  EXPECT_EQ(opensSoFar(), 1);

  {
    std::lock_guard lock(mutex);
    // Makes the next open block again. The old failure text stays until answer("") clears it, but
    // the stopped opener leaves its wait by the interruption and never reads it.
    answered = false;
  }
  std::stop_source calledOff, goingOn;
  auto dropped = request(calledOff);
  ASSERT_TRUE(waitFor([&] { return opensSoFar() == 2; }));
  auto taker = request(goingOn);
  std::this_thread::sleep_for(50ms);
  // Stops the thread doing the open, not one waiting for it. The waiter must not share this
  // outcome; it starts the third open itself.
  calledOff.request_stop();
  ASSERT_EQ(dropped.wait_for(500ms), std::future_status::ready) << "a stop ends the open itself at once";
  EXPECT_EQ(dropped.get(), "interrupted");
  EXPECT_TRUE(waitFor([&] { return opensSoFar() == 3; })) << "the open called off is taken up by the waiter";
  answer("");
  ASSERT_EQ(taker.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(taker.get(), "opened");
  EXPECT_TRUE(input->getStreamIfOpen().has_value());
  std::stop_source late;
  // Stopped before its request begins, so a request that had to wait or open would be interrupted.
  late.request_stop();
  EXPECT_EQ(request(late).get(), "opened") << "an open stream is handed out even to a stopped thread";
}

TEST(InputStreamExecutorTest, AGracePeriodCutShortByAClosingExecutorStillStopsTheSource) {
  auto pool = std::make_shared<runtime::ScheduledThreadPool>(runtime::PoolOptions{"grace-test", 1});
  core::Stopwatch clock;
  auto input = std::make_shared<ScriptedVideoInput>();
  // Subscribes and leaves at once, so the one-second grace timer is waiting in the pool when the
  // pool closes.
  input->getStream(clock, pool, std::nullopt).subscribe([](const VideoFramePtr&) {}).cancel();
  EXPECT_FALSE(input->isClosed()) << "the grace has begun";
  pool->close();
  // Checked straight after close() with no wait, so the dropped timer must have run before close()
  // returned.
  EXPECT_EQ(input->endedCount(), 1);
  EXPECT_TRUE(input->isClosed());
}

}  // namespace
}  // namespace tavo::input
