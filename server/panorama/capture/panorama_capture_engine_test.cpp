/*
 * Runs whole sweeps of the capture engine against a fake camera and video input on a simulated
 * clock, then checks the result, the listener calls, the moves made and the virtual time spent.
 * Engine tests start from a rig set up to succeed and may alter a fake or the request before the
 * sweep. The fakes' hooks receive a move index counted from zero: a default sweep of 20 shots uses
 * moves 0 to 19, and move 20 is the return. The remaining tests check value types and helpers
 * directly, without a rig.
 */
#include "panorama/capture/panorama_capture_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/imgcodecs.hpp>

#include "core/simulated_stopwatch.h"
#include "devices/testing/fake_role_components.h"
#include "panorama/capture/testing/panorama_fakes.h"

namespace tavo::panorama {
namespace {

using devices::ComponentId;
using geometry::PTZPosition;
using testing::ArrivingCamera;
using testing::InstantVideoInput;
using namespace std::chrono_literals;

// Keeps the listener calls in order so that a test can compare counts and sequence afterwards. It
// needs no lock, since the engine calls it on the capturing thread, which here is the test's own.
struct RecordingListener final : PanoramaCaptureProgressListener {
  // The trailing underscore keeps this field apart from the method planned; a vector rather than a
  // number shows a call made twice.
  std::vector<int> planned_;
  std::vector<std::pair<int, int>> frames;
  int clipped = 0;
  void planned(int shots) override { planned_.push_back(shots); }
  void frameCaptured(int soFar, int shots) override { frames.emplace_back(soFar, shots); }
  void coverageClipped() override { ++clipped; }
};

// The engine on virtual time over a camera that arrives at once and an input that always has a frame.
struct EngineRig {
  // Meets the conditions the preparation checks: a known current position, an active camera
  // control and an enabled input. The failure table takes them away one at a time.
  EngineRig() {
    camera->state().setPosition(kStart);
    controller->setController(camera);
    input->setEnabled(true);
  }

  // Leaving both arguments out gives the 20-shot grid whose move numbers and first target the
  // failure table spells out. The closing true comes back as the result's stitchingEnabled.
  PanoramaCaptureRequest request(PanoramaCoverage coverage = PanoramaCoverage::SMALL,
                                 PanoramaFov fov = PanoramaFov::FAST) const {
    return PanoramaCaptureRequest(7, controller, input, nullptr, coverage, fov, 0.0, 0.0, 0.3, true);
  }
  PanoramaCaptureResult capture() { return engine.capture(request(), cancellation, listener); }
  // The failure's text; empty when the sweep succeeded.
  std::string failure() {
    try {
      capture();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
  // The move count comes first so that a camera that was never driven does not pass as returned.
  // The comparison is exact: the engine must send back the very position it read at the start.
  bool returnedToStart() const { return camera->moveCount() > 0 && camera->lastTarget() == kStart; }
  std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(clock.nanoTime()); }

  // Being static, it can be read inside the captureless lambdas that replace the camera's reach.
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const PTZPosition kStart{0.1, 0.05, 1.0};
  std::shared_ptr<devices::testing::EventLog> log = std::make_shared<devices::testing::EventLog>();
  std::shared_ptr<devices::testing::FakeControllerComponent> controller =
      std::make_shared<devices::testing::FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP, log);
  std::shared_ptr<InstantVideoInput> input = std::make_shared<InstantVideoInput>(ComponentId::INPUT_DUMMY, log);
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ArrivingCamera> camera = std::make_shared<ArrivingCamera>(scheduler);
  // The order of declaration matters from here on: waits keeps a reference to clock and engine
  // keeps one to waits, so each must be constructed before, and destroyed after, the one that uses
  // it.
  core::SimulatedStopwatch clock;
  SimulatedPanoramaWaits waits{clock};
  PanoramaCaptureEngine engine{waits, std::make_shared<OpenCvPngFrameEncoder>()};
  PanoramaCaptureCancellation cancellation;
  RecordingListener listener;
};

// Inheriting the rig lets test bodies name its members directly, and each test gets a newly built
// one.
class CaptureEngineTest : public ::testing::Test, public EngineRig {};

TEST_F(CaptureEngineTest, SweepTakesOneFramePerReachedPositionAndReturnsToTheStart) {
  auto result = capture();

  auto shots = static_cast<int>(result.grid.shotCount());
  ASSERT_EQ(result.capturedFrames.size(), result.grid.shotCount());
  EXPECT_THAT(listener.planned_, ::testing::ElementsAre(shots));
  ASSERT_EQ(listener.frames.size(), result.grid.shotCount());
  EXPECT_EQ(listener.frames.front(), std::make_pair(1, shots));
  EXPECT_EQ(listener.frames.back(), std::make_pair(shots, shots));
  EXPECT_FALSE(result.coverageClipped);
  EXPECT_EQ(listener.clipped, 0);
  EXPECT_TRUE(result.skippedGridPositions.empty());
  EXPECT_EQ(result.startingPosition, kStart);
  EXPECT_TRUE(result.stitchingEnabled);
  // One move per shot, then back; each frame stored at 1032x580 and keeping its cell and timestamp.
  EXPECT_EQ(camera->moveCount(), shots + 1);
  EXPECT_TRUE(returnedToStart());
  for (const auto& move : camera->moves()) EXPECT_EQ(move.speed, -1.0);
  const auto& first = result.capturedFrames.front();
  EXPECT_EQ(first.row(), result.grid.positions().front().row);
  EXPECT_EQ(first.requestedPosition(), result.grid.positions().front().position);
  // Holds because the fake camera arrives exactly on target unless a limit or a reach hook is set.
  EXPECT_EQ(first.reachedPosition(), first.requestedPosition());
  EXPECT_EQ(first.captureTimestamp(), 1001);
  auto decoded = cv::imdecode(first.encodedFrame(), cv::IMREAD_COLOR);
  EXPECT_EQ(decoded.size(), cv::Size(1032, 580));
  // The indices are row 300 and column 500, both inside the shrunken 580 by 1032 image.
  EXPECT_EQ(decoded.at<cv::Vec3b>(300, 500), cv::Vec3b(40, 90, 160));
  // Settle delays only: the camera and the input answered at once.
  EXPECT_EQ(elapsed(), shots * PanoramaCaptureEngine::kSettleDelay);
}

TEST_F(CaptureEngineTest, PositionsClampedToOneReachedPositionAreTakenOnceAndReportedClipped) {
  camera->panLimit = 0.05;  // every column right of the centre lands on the same pan
  auto result = capture();

  auto shots = static_cast<int>(result.grid.shotCount());
  EXPECT_TRUE(result.coverageClipped);
  EXPECT_FALSE(result.skippedGridPositions.empty());
  // Each planned position ends as either a frame or a skip, so the two lists together account for
  // the whole grid.
  EXPECT_EQ(result.capturedFrames.size() + result.skippedGridPositions.size(), result.grid.shotCount());
  for (const auto& skipped : result.skippedGridPositions) {
    EXPECT_EQ(skipped.reason, PanoramaSkipReason::DUPLICATE_REACHED_POSITION);
    // The limit works on both sides: a planned pan of -0.5236 is reached as -0.05, while a pan
    // within the limit is reached unchanged.
    EXPECT_EQ(skipped.reachedPosition.pan(), std::abs(skipped.gridPosition.position.pan()) > 0.05
                                                 ? std::copysign(0.05, skipped.gridPosition.position.pan())
                                                 : skipped.gridPosition.position.pan());
  }
  // Every clamped position reports clipping, the captured first one and the skipped later ones alike.
  int clampedPositions = 0;
  for (const auto& position : result.grid.positions()) clampedPositions += std::abs(position.position.pan()) > 0.05;
  EXPECT_EQ(listener.clipped, clampedPositions);
  EXPECT_EQ(static_cast<int>(listener.frames.size()), static_cast<int>(result.capturedFrames.size()));
  // The total stays at the planned shot count although skips reduce the frames taken, so the
  // progress of a clipped sweep ends below its total.
  EXPECT_EQ(listener.frames.back().second, shots);
  EXPECT_LT(listener.frames.back().first, shots);
  EXPECT_TRUE(returnedToStart());
}

TEST_F(CaptureEngineTest, FailuresNameTheirCauseAndTheCameraReturnsOnceItHasMoved) {
  struct Case {
    const char* name;
    std::function<void(EngineRig&)> arrange;
    std::string message;
    // False where the preparation fails, because the camera must not have been driven at all by
    // then.
    bool moved;
  };
  auto error = [](const char* text) { return std::make_exception_ptr(std::runtime_error(text)); };
  // Messages are compared in full. The first target shows up in two of them, and a failing encoder
  // is wrapped with a prefix while the engine's own failures are not.
  const Case cases[] = {
      {"no camera control", [](auto& t) { t.controller->setController(nullptr); },
       "Panorama capture requires an active stateful hardware PTZ controller", false},
      {"input disabled", [](auto& t) { t.input->setEnabled(false); },
       "An enabled video input is required for panorama capture", false},
      {"no starting position", [](auto& t) { t.camera->state().setPosition(std::nullopt); },
       "The PTZ controller has no current position", false},
      {"first move never ends", [](auto& t) { t.camera->holdMove = [](int i) { return i == 0; }; },
       "Movement to PTZPosition[pan=-0.5235987755982988, tilt=-0.3490658503988659, fov=0.5235987755982988] timed "
       "out after PT15S",
       true},
      {"first move fails", [error](auto& t) { t.camera->failMove = [error](int i) { return i == 0 ? error("stalled") : nullptr; }; },
       "Movement to PTZPosition[pan=-0.5235987755982988, tilt=-0.3490658503988659, fov=0.5235987755982988] failed: "
       "stalled",
       true},
      {"no reached position", [](auto& t) { t.camera->reach = [](const PTZPosition&) { return std::nullopt; }; },
       "The PTZ controller returned no reached position", true},
      {"reached pan NaN",
       [](auto& t) { t.camera->reach = [](const PTZPosition& p) { return PTZPosition(kNaN, p.tilt(), p.fov()); }; },
       "The PTZ controller returned an invalid reached pan or tilt", true},
      {"no frame", [](auto& t) { t.input->delivery = InstantVideoInput::Delivery::NOTHING; },
       "Waiting for the next video frame timed out or failed: Operation exceeded PT5S", true},
      {"stream ends", [](auto& t) { t.input->delivery = InstantVideoInput::Delivery::END; },
       "Video input emitted no frame", true},
      {"empty frame", [](auto& t) { t.input->delivery = InstantVideoInput::Delivery::EMPTY_FRAME; },
       "Panorama capture failed: Cannot capture an empty video frame", true},
      {"return never ends after a success",
       [](auto& t) { t.camera->holdMove = [](int i) { return i == 20; }; },
       "Restoring the starting PTZ position timed out", true},
      {"return fails after a failure",
       [error](auto& t) {
         // With no frame delivered, the first position fails after move 0, so move 1 is already
         // the return. The expected text shows that the failed return takes precedence over the
         // missing frame.
         t.input->delivery = InstantVideoInput::Delivery::END;
         t.camera->failMove = [error](int i) { return i == 1 ? error("lost") : nullptr; };
       },
       "Restoring the starting PTZ position failed: lost", true},
  };
  for (const auto& c : cases) {
    // A new rig per case keeps hooks and move counts from leaking into the next one; the fixture's
    // own rig stays idle here.
    EngineRig t;
    c.arrange(t);
    EXPECT_EQ(t.failure(), c.message) << c.name;
    EXPECT_EQ(t.camera->moveCount() > 0, c.moved) << c.name;
    if (c.moved) {
      // This tells where the camera was last sent, not that it arrived, so it also holds for the
      // cases whose return hangs or fails.
      EXPECT_EQ(t.camera->lastTarget(), t.kStart) << c.name;
    }
  }
}

TEST_F(CaptureEngineTest, FailureTimesAndCauses) {
  input->delivery = InstantVideoInput::Delivery::NOTHING;
  // Caught by hand because the cause inside the exception is examined too, which EXPECT_THROW
  // alone would not reach.
  try {
    capture();
    FAIL();
  } catch (const PanoramaCaptureException& error) {
    ASSERT_TRUE(error.cause());
    EXPECT_THROW(std::rethrow_exception(error.cause()), runtime::TimeoutError);
  }
  // Settle, then the 5 s frame wait, then the return; the wait ended its subscription.
  EXPECT_EQ(elapsed(), PanoramaCaptureEngine::kSettleDelay + 5s);
  EXPECT_EQ(input->subscriptions.load(), 1);
  EXPECT_EQ(input->cancelled.load(), 1);
}

TEST_F(CaptureEngineTest, CancellingDuringAMoveEndsTheWaitWithinOneSliceAndStillReturns) {
  std::int64_t cancelledAt = -1;
  // The third move never completes, so without the cancel the wait would run to its 15 s timeout.
  camera->holdMove = [](int i) { return i == 2; };
  camera->onMove = [&](int i) {
    if (i == 2) {
      clock.sleep(30ms);  // part of a slice has passed when the cancel arrives
      cancelledAt = clock.nanoTime();
      cancellation.cancel();
    }
  };
  EXPECT_THROW(capture(), PanoramaCancellationError);
  EXPECT_LE(clock.nanoTime() - cancelledAt, std::chrono::nanoseconds(PanoramaCaptureEngine::kWaitSlice).count());
  // Moves 0, 1 and the held 2, then the return.
  EXPECT_EQ(camera->moveCount(), 4);
  EXPECT_TRUE(returnedToStart());
}

TEST_F(CaptureEngineTest, AnInterruptedThreadCancelsTheSweepButNotTheReturn) {
  std::stop_source stop;
  camera->onMove = [&](int i) {
    // The stop arrives during the second move, when the camera has left its start and has to be
    // driven back.
    if (i == 1) stop.request_stop();
  };
  {
    // Makes the token the current thread's interruption signal for the length of this block.
    core::ScopedStopToken scope(stop.get_token());
    EXPECT_THROW(capture(), PanoramaCancellationError);
    EXPECT_TRUE(core::isInterrupted());  // the stop stays visible
  }
  EXPECT_TRUE(returnedToStart());
}

TEST_F(CaptureEngineTest, AGridBeyondTheValidBoundsIsClippedWithoutListenerCalls) {
  camera->state().setPosition(PTZPosition(0, 0, 1));
  auto beyond = PanoramaCaptureRequest(7, controller, input, nullptr, PanoramaCoverage::SMALL, PanoramaFov::FAST,
                                       3.1, 0.0, 0.3, false);
  auto result = engine.capture(beyond, cancellation, listener);
  EXPECT_TRUE(result.grid.exceedsValidBounds());
  // The flag comes from the planned grid here. The listener hears only of positions the camera
  // failed to reach, hence the zero below.
  EXPECT_TRUE(result.coverageClipped);
  EXPECT_EQ(listener.clipped, 0);
}

// NaN never counts as the same position, so every shot is clipped. The NaN fields all share one
// key, yet pan and tilt still differ from shot to shot, so none is skipped as a duplicate. A NaN
// pan or tilt ends the sweep instead.
TEST_F(CaptureEngineTest, AReachedFovOfNaNIsClippedButCaptured) {
  camera->reach = [](const PTZPosition& p) { return PTZPosition(p.pan(), p.tilt(), kNaN); };
  auto result = capture();
  EXPECT_EQ(result.capturedFrames.size(), result.grid.shotCount());
  EXPECT_TRUE(result.coverageClipped);
  EXPECT_EQ(PanoramaReachedPosition::from(PTZPosition(0, 0, kNaN)).fov, std::numeric_limits<std::int64_t>::min());
}

TEST(PanoramaReachedPositionTest, KeysAndTolerancesAtTheMicroRadianBounds) {
  struct Case {
    double value;
    std::int64_t key;
  };
  // Halves go up: 0.0000005 is 0.5 micro-radians and gives 1, while -0.0000016 is -1.6 and gives
  // -2.
  const Case keys[] = {{0.1000004, 100000}, {0.1000002, 100000}, {0.1000006, 100001}, {0.0000005, 1},
                       {-0.0000016, -2},    {-0.0000004, 0},    {std::numeric_limits<double>::infinity(),
                                                                  std::numeric_limits<std::int64_t>::min()}};
  for (const auto& c : keys) EXPECT_EQ(PanoramaReachedPosition::quantize(c.value), c.key) << c.value;

  PTZPosition base(0.1, 0.2, 0.3);
  // Offsets of 0.9e-6 and 2e-6 stay clear of the 1e-6 limit itself, where rounding in the sums
  // could decide the outcome.
  EXPECT_TRUE(PanoramaCaptureEngine::samePosition(base, PTZPosition(0.1 + 0.9e-6, 0.2 - 0.9e-6, 0.3 + 0.9e-6)));
  EXPECT_FALSE(PanoramaCaptureEngine::samePosition(base, PTZPosition(0.1 + 2e-6, 0.2, 0.3)));
  EXPECT_FALSE(PanoramaCaptureEngine::samePosition(base, PTZPosition(0.1, 0.2, 0.3 - 2e-6)));
  EXPECT_FALSE(PanoramaCaptureEngine::samePosition(base, PTZPosition(0.1, 0.2, std::nan(""))));
}

TEST(OpenCvPngFrameEncoderTest, FramesAboveThePixelBudgetShrinkAndTheRestStayWhole) {
  struct Case {
    cv::Size in, out;
  };
  // Both sides shrink by the square root of 600,000 / pixels and are rounded down. For 1280x720
  // that is about 0.807, giving 1032.8 x 580.9 and so 1032x580; rounding up to 1033x581 would
  // exceed the budget. 1000x600 meets it exactly and stays whole.
  const Case cases[] = {{{1280, 720}, {1032, 580}},
                        {{1920, 1080}, {1032, 580}},
                        {{1000, 600}, {1000, 600}},
                        {{1001, 600}, {1000, 599}},
                        {{100000, 7}, {92582, 6}}};
  for (const auto& c : cases) {
    cv::Mat frame(c.in, CV_8UC3, cv::Scalar(1, 2, 3));
    auto scaled = OpenCvPngFrameEncoder::resizeForStitching(frame);
    EXPECT_EQ(scaled.size(), c.out) << c.in;
    EXPECT_NE(scaled.data, frame.data) << "always a new matrix";
  }
  // 40 rows by 30 columns is far below the budget, so no shrinking interferes with the lossless
  // check.
  cv::Mat frame(40, 30, CV_8UC3);
  cv::randu(frame, 0, 255);
  auto bytes = OpenCvPngFrameEncoder().encode(frame);
  cv::Mat decoded = cv::imdecode(*bytes, cv::IMREAD_COLOR);
  // NORM_INF is the largest difference in any channel of any pixel, so zero means identical
  // images.
  EXPECT_EQ(cv::norm(decoded, frame, cv::NORM_INF), 0.0) << "lossless";
  EXPECT_THROW(
      {
        try {
          OpenCvPngFrameEncoder().encode(cv::Mat());
        } catch (const std::invalid_argument& error) {
          // The message is checked here and the exception thrown on, so that the enclosing
          // EXPECT_THROW still sees its type.
          EXPECT_STREQ(error.what(), "Cannot capture an empty video frame");
          throw;
        }
      },
      std::invalid_argument);
}

TEST(PanoramaCapturedFrameTest, RefusesEmptyBytesAndNegativeCellsAndComparesByContent) {
  auto bytes = [](std::vector<std::uint8_t> b) { return std::make_shared<const std::vector<std::uint8_t>>(b); };
  PTZPosition p(0, 0, 1);
  EXPECT_THROW(PanoramaCapturedFrame(bytes({}), 0, 0, p, p, 1), std::invalid_argument);
  EXPECT_THROW(PanoramaCapturedFrame(bytes({1}), -1, 0, p, p, 1), std::invalid_argument);
  PanoramaCapturedFrame a(bytes({1, 2}), 1, 2, p, p, 5);
  // Same bytes in a separate buffer: equality and hash must follow the content, not the shared
  // pointer.
  PanoramaCapturedFrame b(bytes({1, 2}), 1, 2, p, p, 5);
  PanoramaCapturedFrame c(bytes({1, 3}), 1, 2, p, p, 5);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_NE(a, c);
  // The text gives the length of the PNG rather than its bytes.
  EXPECT_EQ(a.toString(),
            "PanoramaCapturedFrame{row=1, column=2, requestedPosition=PTZPosition[pan=0.0, tilt=0.0, fov=1.0], "
            "reachedPosition=PTZPosition[pan=0.0, tilt=0.0, fov=1.0], captureTimestamp=5, encodedFrameLength=2}");
}

TEST(OpenCvMatScopeTest, ReleasesWhatItStillOwnsOnClose) {
  // Declared outside the block because the scope stores pointers to these matrices and releases
  // through them when it closes.
  cv::Mat a(2, 2, CV_8UC1), b(2, 2, CV_8UC1), c(2, 2, CV_8UC1);
  {
    OpenCvMatScope scope;
    scope.own(a);
    scope.own(b);
    scope.own(c);
    // Takes b off the scope's list, so closing releases only c and a.
    scope.transfer(b);
  }
  EXPECT_TRUE(a.empty());
  EXPECT_FALSE(b.empty());
  EXPECT_TRUE(c.empty());
}

TEST(IsoDurationTest, WritesDurationsAsTheMessagesShowThem) {
  EXPECT_EQ(isoDuration(15s), "PT15S");
  EXPECT_EQ(isoDuration(5s), "PT5S");
  EXPECT_EQ(isoDuration(100ms), "PT0.1S");
  // Whole minutes are split off, 150 s = 2 x 60 + 30, and a zero duration still writes its seconds
  // part.
  EXPECT_EQ(isoDuration(150s), "PT2M30S");
  EXPECT_EQ(isoDuration(0s), "PT0S");
}

}  // namespace
}  // namespace tavo::panorama
