/*
 * Plays scripted NDI sources into an input and checks the frames, log lines, elapsed time and
 * released objects. Each fixture test describes its sources as JSON, and run() subscribes on the
 * test thread, which blocks until the stream has ended, so results can be read right after it.
 * Waiting costs no real time because the runtime and the input share one simulated clock. The last
 * test covers the descriptor without receiving anything.
 */
#include "input/ndi/ndi_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/simulated_stopwatch.h"
#include "input/input_errors.h"
#include "input/ndi/ndi_input_descriptor.h"
#include "input/testing/captured_log.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_ndi_runtime.h"
#include "testing/quadrant_picture.h"

namespace tavo::input {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

constexpr const char* kCam = "STUDIO (CAM 1)";

// One NDI input on the scripted runtime. The receive loop runs on the subscribing test thread on simulated
// time and returns when the stream ends (the script done, 2 s pass without video).
class NDIInputTest : public ::testing::Test {
 protected:
  struct Received {
    std::vector<VideoFramePtr> frames;
    std::string error;
    bool completed = false;
    std::size_t fresh = 0;
  };

  // The source's own frames, without the re-emits: those that follow a capture of video.
  static std::size_t newPictures(const Received& received) { return received.fresh; }

  // The first quiet message needs a stopwatch past 5 s, as its last time starts at 0. Absolute
  // times in these tests therefore count from 10 s.
  void SetUp() override { clock.sleep(10s); }

  static json source(json script, json video = json::object(), const char* name = kCam) {
    return {{"name", name}, {"url", "127.0.0.1:5961"}, {"video", std::move(video)}, {"script", std::move(script)}};
  }

  // A new runtime starts with an empty call record, while the clock and the log carry on from the
  // run before.
  void useSources(json sources) {
    runtime = std::make_shared<testing_support::FakeNdiRuntime>(json{{"sources", std::move(sources)}}, clock);
  }

  Received run(std::shared_ptr<NDIInput> input, std::function<void(NDIInput&, std::size_t)> onFrame = nullptr) {
    Received received;
    runtime::Observer<VideoFramePtr> observer;
    // The observer refers to locals of run(), which works because the whole stream plays inside
    // subscribe().
    observer.onNext = [&](const VideoFramePtr& frame) {
      received.frames.push_back(frame);
      auto captures = runtime->engine().calls("recv_capture_v2");
      // Frames are delivered inside the loop pass that caused them, so the latest capture tells
      // the two kinds apart: 1 is a video capture, while a re-emit follows a capture without a
      // frame.
      if (!captures.empty() && captures.back().ends_with(" -> 1")) ++received.fresh;
      if (onFrame) onFrame(*input, received.frames.size());
    };
    observer.onError = [&](std::exception_ptr error) {
      try {
        // Rethrowing is the way to reach the text of an exception_ptr. An empty error in the
        // result means that the stream did not fail.
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        received.error = e.what();
      }
    };
    observer.onComplete = [&] { received.completed = true; };
    auto subscription = input->getStream(clock, scheduler).subscribe(std::move(observer));
    return received;
  }

  Received run(const char* name = kCam) { return run(std::make_shared<NDIInput>(name, runtime)); }

  // Checked after runs that complete and runs that fail, since both must give back the finder, the
  // receiver and the captured frames.
  void expectAllReleased() {
    auto& engine = runtime->engine();
    EXPECT_EQ(engine.liveFinders(), 0);
    EXPECT_EQ(engine.liveReceivers(), 0);
    EXPECT_EQ(engine.unfreedFrames(), 0);
  }

  core::SimulatedStopwatch clock;
  std::shared_ptr<runtime::VirtualTimeScheduler> scheduler = std::make_shared<runtime::VirtualTimeScheduler>();
  std::shared_ptr<testing_support::FakeNdiRuntime> runtime;
  testing::CapturedLog log;
};

TEST_F(NDIInputTest, CapsTheRateByTheSourcesTimestamps) {
  struct Case {
    json video;
    json step;
    std::size_t emitted;
  };
  // At 60 a second every second frame falls under the 31.25 ms step, so 30 become 15; at 30 a
  // second the step is 33.3 ms and none is dropped. The last case has a step of 0 after its first
  // frame, which the cap lets through.
  const Case cases[] = {
      {{{"rate", {60, 1}}}, {{"video", 30}}, 15},
      {{{"rate", {30, 1}}}, {{"video", 30}}, 30},
      {{{"rate", {60, 1}}}, {{"video", 10}, {"timestamp", 400000}}, 10},  // equal timestamps are all emitted
  };
  for (const auto& c : cases) {
    useSources({source({c.step}, c.video)});
    auto received = run();
    // Re-emits are left out of the count, because the quiet 2 s at the end of a run add some.
    EXPECT_EQ(newPictures(received), c.emitted) << c.video.dump();
    EXPECT_TRUE(received.completed);
    expectAllReleased();
  }
}

TEST_F(NDIInputTest, ConvertsTheQuadrantsOfAWideStrideToExactlyXres) {
  // 7744 bytes are 1936 pixels a row, 16 more than the picture has; they must not show up in the
  // result.
  useSources({source({{{"video", 1}}}, {{"xres", 1920}, {"yres", 1080}, {"stride", 7744}})});
  auto input = std::make_shared<NDIInput>(kCam, runtime);
  EXPECT_EQ(input->getFrameWidth(), -1);
  auto received = run(input);
  ASSERT_FALSE(received.frames.empty());
  const cv::Mat& picture = received.frames.front()->frame();
  EXPECT_EQ(picture.cols, 1920);
  EXPECT_EQ(picture.rows, 1080);
  EXPECT_EQ(picture.type(), CV_8UC3);
  // A largest difference of 0 means that every pixel matches, so a shifted row or swapped colour
  // channels would fail here.
  EXPECT_EQ(cv::norm(picture, testing_support::quadrantPicture(1920, 1080), cv::NORM_INF), 0);
  EXPECT_EQ(input->getFrameWidth(), 1920);
  EXPECT_EQ(input->getFrameHeight(), 1080);
  // An input is created with low bandwidth, and the receiver is opened that way unless the setting
  // is changed first.
  EXPECT_THAT(runtime->engine().calls("recv_create_v3"),
              ElementsAre(std::string("recv_create_v3 source=\"") + kCam +
                          "\" color_format=0 bandwidth=0 allow_video_fields=1"));
  expectAllReleased();
}

TEST_F(NDIInputTest, FramesWithoutUsablePixelsFailTheStreamAndReleaseEverything) {
  struct Case {
    json layout;
    std::string error;
  };
  // The expected sizes show the layout of the steps: 64x36 unless a case overrides a side. A
  // negative stride is refused like missing data.
  const Case cases[] = {
      {{{"xres", 0}}, "Received a video frame without pixel data (0x36"},
      {{{"yres", 0}}, "Received a video frame without pixel data (64x0"},
      {{{"stride", -256}}, "Received a video frame without pixel data"},
      {{{"noData", true}}, "Received a video frame without pixel data"},
  };
  for (const auto& c : cases) {
    json step = c.layout;
    step["video"] = 1;
    // Two good frames come before the bad one, to show that they are still delivered and that the
    // failure ends the stream at the third.
    useSources({source({{{"video", 2}}, step})});
    auto received = run();
    EXPECT_THAT(received.error, HasSubstr(c.error)) << c.layout.dump();
    EXPECT_THAT(received.frames, SizeIs(2));
    expectAllReleased();
  }
}

// Rows of 64 pixels at 4 bytes are taken as 256 bytes long.
TEST_F(NDIInputTest, AZeroStrideMeansPackedRows) {
  useSources({source({{{"video", 1}}}, {{"xres", 64}, {"yres", 36}, {"stride", 0}})});
  auto received = run();
  ASSERT_EQ(newPictures(received), 1u);
  EXPECT_EQ(received.frames[0]->frame().cols, 64);
}

TEST_F(NDIInputTest, ASourceThatIsNotThereFailsAfterTwoQuietSeconds) {
  // Another source is present, so the first wait reports a change and the name comparison has
  // something to reject.
  useSources(json::array({source({}, json::object(), "OTHER")}));
  auto received = run("MISSING");
  EXPECT_EQ(received.error, "Could not find NDI source MISSING");
  EXPECT_EQ(clock.nanoTime(), 12'000'000'000);  // the one change, then one quiet wait
  // The search failed before a receiver was asked for.
  EXPECT_THAT(runtime->engine().calls("recv_create"), SizeIs(0));
  expectAllReleased();
}

// A source that sends nothing says so once a run, not at each quiet pass; retried by its component, the run's
// routine lines are written at DEBUG.
TEST_F(NDIInputTest, AQuietSourceSaysSoOnceAndIsRecreatedAfterTwoSeconds) {
  for (bool retrying : {false, true}) {
    SCOPED_TRACE(retrying ? "retried" : "first attempt");
    // The log keeps the lines of both rounds, so each round looks only at those added after this
    // index.
    auto before = log.lines().size();
    auto seen = [&](const std::string& text) {
      auto lines = log.lines();
      std::vector<std::string> found;
      for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(before); line != lines.end(); ++line) {
        if (line->find(text) != std::string::npos) found.push_back(*line);
      }
      return found;
    };
    useSources({source({})});
    auto input = std::make_shared<NDIInput>(kCam, runtime);
    input->setRetrying(retrying);
    auto received = run(input);
    EXPECT_TRUE(received.completed);
    EXPECT_TRUE(received.frames.empty());
    // The passes at 100 to 1900 ms are 19 quiet ones; the next reaches the 2 s limit.
    EXPECT_THAT(runtime->engine().calls("recv_capture_v2"), SizeIs(::testing::Ge(19u)));
    if (retrying) {
      // An empty text is found in every line, so this says that the retried run added no captured
      // line at all.
      EXPECT_THAT(seen(""), ::testing::IsEmpty());
    } else {
      EXPECT_THAT(seen("There is no previous frame to emit again"), SizeIs(1));
      // Messages are at least 5 s apart and the run lasts 2 s, so there is room for one.
      EXPECT_THAT(seen(" received no data in 100 ms"), SizeIs(1));
      EXPECT_THAT(seen("; recreating receiver"), ElementsAre(std::string("NDI source ") + kCam +
                                                             " received no image data for PT2S; recreating receiver"));
      EXPECT_THAT(seen("Dropped "), ElementsAre("Dropped Video: 0/0", "Dropped Audio: 0/0"));
    }
    expectAllReleased();
  }
}

TEST_F(NDIInputTest, AShortGapReemitsTheLastPictureWithNewTimestamps) {
  useSources({source({{{"video", 3}}, {{"gap", 500}}, {{"video", 3}}}, {{"rate", {30, 1}}})});
  auto received = run();
  // 3 frames, about 5 re-emits of the third during the gap, 3 frames, then 19 re-emits until the 2 s limit.
  ASSERT_GE(received.frames.size(), 10u);
  const auto& third = received.frames[2];
  // Indexes 3 and 4 are the first two re-emits, as the gap starts after the third source frame.
  const auto& reemitted = received.frames[3];
  // The same picture, in pixels of its own: a reader that writes into one frame changes no other.
  EXPECT_NE(reemitted->frame().data, third->frame().data);
  EXPECT_NE(received.frames[4]->frame().data, reemitted->frame().data);
  EXPECT_EQ(cv::norm(reemitted->frame(), third->frame(), cv::NORM_INF), 0.0);
  EXPECT_GT(reemitted->timestamp(), third->timestamp());
  // A gap of 500 ms is well under the 2 s limit, so the same receiver serves both halves.
  EXPECT_THAT(runtime->engine().calls("recv_create"), SizeIs(1));
  EXPECT_THAT(log.matching("There is no previous frame"), SizeIs(0));
  expectAllReleased();
}

TEST_F(NDIInputTest, ChangingTheBandwidthEndsTheRunWithinOnePass) {
  useSources({source({{{"video", 30}}})});
  auto input = std::make_shared<NDIInput>(kCam, runtime);
  auto received = run(input, [](NDIInput& ndi, std::size_t frames) {
    // This runs inside the loop's own emit, so the loop sees the new value before its next capture
    // and no fourth frame is taken.
    if (frames == 3) ndi.setHighBandwidth(true);
  });
  EXPECT_TRUE(received.completed);
  EXPECT_THAT(received.frames, SizeIs(3));
  // The third frame comes two intervals of 33.3 ms after the first, and no time passes after it.
  EXPECT_EQ(clock.nanoTime(), 10'000'000'000 + 66'666'666);
  auto reopened = std::make_shared<NDIInput>(kCam, runtime);
  // Set before the run starts, so the receiver is opened with the high value and the run is not
  // cut short.
  reopened->setHighBandwidth(true);
  run(reopened);
  EXPECT_THAT(log.matching("Starting receiver with bandwidth"),
              ElementsAre("Starting receiver with bandwidth 0", "Starting receiver with bandwidth 100"));
  expectAllReleased();
}

TEST_F(NDIInputTest, LogsMetadataAndStatusAndWarnsOfUnknownFrameTypes) {
  // 101 is no known frame type. The two video frames after it show that the loop goes on after the
  // warning.
  json described = source({{{"metadata", "<ntk_ptz/>"}}, {{"kind", 101}}, {{"video", 2}}});
  described["webControl"] = "http://127.0.0.1/";
  useSources({described});
  auto received = run();
  EXPECT_EQ(newPictures(received), 2u);
  EXPECT_THAT(log.matching("Status change received: "), ElementsAre("Status change received: http://127.0.0.1/"));
  EXPECT_THAT(log.matching("Metadata received: "), ElementsAre("Metadata received: <ntk_ptz/>"));
  EXPECT_THAT(log.matching("Could not receive frame"), SizeIs(1));
  expectAllReleased();
}

TEST(NDIInputDescriptorTest, MatchesByNameOnlyAndReadsItsJson) {
  core::SimulatedStopwatch clock;
  auto runtime = std::make_shared<testing_support::FakeNdiRuntime>(json::object(), clock);
  auto descriptor = ndiInputDescriptorFromJson(json::parse(R"({"name": "CAM", "webControl": "http://c/"})"), runtime);
  EXPECT_EQ(descriptor.toString(), "NDIInputDescriptor[name=CAM, webControl=http://c/, metadata=null]");
  // The member missing from the input comes back as an explicit null, and the keys keep their
  // fixed order.
  EXPECT_EQ(nlohmann::ordered_json(descriptor).dump(), R"({"name":"CAM","webControl":"http://c/","metadata":null})");
  auto input = descriptor.connect();
  EXPECT_TRUE(descriptor.matches(*input));
  // The metadata differs from that of the connected descriptor and must not matter.
  EXPECT_TRUE(NDIInputDescriptor("CAM", std::nullopt, "<m/>").matches(*input));
  // Names are compared with regard to case.
  EXPECT_FALSE(NDIInputDescriptor("cam", std::nullopt, std::nullopt).matches(*input));
  EXPECT_FALSE(NDIInputDescriptor(std::nullopt, std::nullopt, std::nullopt).matches(*input));
  // Connecting only creates the object: no size is known and no message has been written yet.
  EXPECT_EQ(input->toString(),
            "NDIInput{sourceName='CAM', frameWidth=-1, frameHeight=-1, lastReemitMessage=0, highBandwidth=false}");
  EXPECT_THROW(NDIInputDescriptor("CAM", std::nullopt, std::nullopt).connect(), ndi::NdiUnavailableError);
  EXPECT_THROW(ndiInputDescriptorFromJson(json::parse(R"({"name": 7})")), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::input
