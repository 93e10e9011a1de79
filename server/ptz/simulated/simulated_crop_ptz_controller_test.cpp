#include "ptz/simulated/simulated_crop_ptz_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

#include "devices/testing/log_capture.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::ptz::simulated {
namespace {

using namespace std::chrono_literals;
using ::testing::ThrowsMessage;

constexpr double kPi = std::numbers::pi;
constexpr auto kFrameInterval = 33'333'333ns;

// The crop camera over a modifier fed with frames whose capture times follow the virtual clock, as a 30 fps
// input would; the state tick runs on the same virtual time.
class SimulatedCropTest : public ::testing::Test {
 protected:
  std::unique_ptr<SimulatedCropPTZController> makeCamera(std::optional<geometry::PTZPosition> home = std::nullopt) {
    return std::make_unique<SimulatedCropPTZController>(modifier, home, scheduler, scheduler.clock());
  }
  void frame() { modifier.modify(input::makeVideoFrame(picture, scheduler.nanoTime())); }
  // Frames and ticks for `duration` of virtual time.
  void play(std::chrono::nanoseconds duration) {
    auto end = scheduler.nanoTime() + duration.count();
    while (scheduler.nanoTime() + kFrameInterval.count() <= end) {
      frame();
      scheduler.advanceBy(kFrameInterval);
    }
    scheduler.advanceTo(end);
  }
  // Plays until `done` holds, at most `limit`; answers whether it did.
  template <typename Condition>
  bool playUntil(Condition done, std::chrono::nanoseconds limit = 20s) {
    for (auto left = limit; left > 0ns; left -= kFrameInterval) {
      if (done()) return true;
      play(kFrameInterval);
    }
    return done();
  }
  int publicationsOf(SimulatedCropPTZController& camera) {
    subscriptions.push_back(
        camera.getState()->getUpdateStream().subscribe([this](const std::shared_ptr<PTZState>&) { ++published; }));
    return published;
  }

  devices::testing::LogCapture log;
  runtime::VirtualTimeScheduler scheduler;
  input::PTZSourceModifier modifier;
  cv::Mat picture{720, 1280, CV_8UC3, cv::Scalar(1, 2, 3)};
  std::vector<runtime::Subscription> subscriptions;
  int published = 0;
};

TEST_F(SimulatedCropTest, SpeedsOutsideZeroToOneAreRefusedAndChangeNothing) {
  auto camera = makeCamera();
  struct Case {
    double speed;
    const char* message;
  };
  const Case cases[] = {
      {1.5, "Invalid speed value: 1.5"},
      {-0.5, "Invalid speed value: -0.5"},
      {std::numeric_limits<double>::quiet_NaN(), "Invalid speed value: NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { camera->moveToPosition(0.1, 0, 1.0, c.speed); }, ThrowsMessage<std::invalid_argument>(c.message));
  }
  EXPECT_FALSE(modifier.isMovingToPreset());
  EXPECT_FALSE(camera->isBusyWithAction());
}

TEST_F(SimulatedCropTest, PositionsThatAreNotNumbersAreRefusedAndChangeNothing) {
  auto camera = makeCamera();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THAT([&] { camera->moveToPosition(nan, 0, 1.0, -1); },
              ThrowsMessage<std::invalid_argument>("Invalid position: PTZPosition[pan=NaN, tilt=0.0, fov=1.0]"));
  EXPECT_THAT([&] { camera->moveToPosition(0, nan, 1.0, -1); }, ThrowsMessage<std::invalid_argument>(::testing::_));
  EXPECT_THAT([&] { camera->moveToPosition(0, 0, nan, 0.5); }, ThrowsMessage<std::invalid_argument>(::testing::_));
  EXPECT_FALSE(modifier.isMovingToPreset());
  EXPECT_FALSE(camera->isBusyWithAction());
}

TEST_F(SimulatedCropTest, TheDefaultSpeedMovesAtFullRateAndCompletesAboutSixHundredMillisAfterArrival) {
  auto camera = makeCamera();
  play(100ms);
  // Zoom 2 (fov 2*atan(0.5)), pan a tenth of the frame to the right: 0.1 * pi/4 rad.
  auto move = camera->moveToPosition(0.1 * kPi / 4, 0, 2 * std::atan(0.5), -1);
  EXPECT_TRUE(camera->isBusyWithAction());
  play(500ms);
  EXPECT_NEAR(modifier.zoomPos(), 1.6, 0.05);  // 1.2 zoom units per second at speed 1
  ASSERT_TRUE(playUntil([&] { return !modifier.isMovingToPreset(); }));
  auto arrival = scheduler.nanoTime();
  EXPECT_NEAR(modifier.zoomPos(), 2.0, 0.001);  // arrival is within a thousandth
  EXPECT_NEAR(modifier.panPos(), 0.1, 0.001);
  ASSERT_TRUE(playUntil([&] { return move.isDone(); }));
  EXPECT_FALSE(move.hasError());
  EXPECT_NEAR((scheduler.nanoTime() - arrival) / 1e6, 600, 110);
  EXPECT_FALSE(camera->isBusyWithAction());
  EXPECT_NEAR(camera->getState()->getHorizontalFOV(), 2 * std::atan(0.5), 0.001);
  EXPECT_TRUE(log.contains("Move to preset: Target reached"));
}

// A slow move is waited for for as long as its speed makes it take, so a cut held for the camera is not let
// through halfway; the wait still ends, at most after the longest limit.
TEST_F(SimulatedCropTest, ASlowMoveIsWaitedForAsLongAsItsSpeedMakesItTake) {
  auto camera = makeCamera();
  play(100ms);
  // Zoom 1 to 2 at 0.05 of the full 1.2 zoom units a second: about 16.7 s.
  auto move = camera->moveToPosition(0, 0, 2 * std::atan(0.5), 0.05);
  play(10s);
  EXPECT_TRUE(camera->isBusyWithAction());
  EXPECT_FALSE(move.isDone());
  ASSERT_TRUE(playUntil([&] { return move.isDone(); }, 15s));
  EXPECT_NEAR(modifier.zoomPos(), 2.0, 0.001);
  EXPECT_FALSE(camera->isBusyWithAction());

  using Limit = std::chrono::nanoseconds;
  EXPECT_EQ(SimulatedCropPTZController::moveTimeLimit(2.0), Limit(5s));
  EXPECT_EQ(SimulatedCropPTZController::moveTimeLimit(16.0), Limit(21s));
  EXPECT_EQ(SimulatedCropPTZController::moveTimeLimit(1e9), Limit(600s));
  EXPECT_EQ(SimulatedCropPTZController::moveTimeLimit(std::numeric_limits<double>::infinity()), Limit(5s));
}

TEST_F(SimulatedCropTest, SpeedZeroLeavesTheWindowAndCompletesWithTheNextPublication) {
  auto camera = makeCamera();
  auto move = camera->moveToPosition(0.1, 0, 1.0, 0.0);
  play(1s);
  EXPECT_EQ(modifier.zoomPos(), 1.0);
  EXPECT_EQ(modifier.panPos(), 0.0);
  EXPECT_TRUE(move.isDone());  // the distance did not shrink
}

TEST_F(SimulatedCropTest, WideFieldsOfViewGiveTheWholeFrameAndAtZoomOneTheWindowCannotPan) {
  auto camera = makeCamera();
  play(100ms);
  camera->moveToPosition(0, 0, 0.5, -1);
  ASSERT_TRUE(playUntil([&] { return !modifier.isMovingToPreset(); }));
  for (double fov : {kPi / 2, 2.0, kPi}) {
    camera->moveToPosition(kPi / 4, 0, fov, -1);  // window pan 1.0, clamped to 0 at zoom 1
    ASSERT_TRUE(playUntil([&] { return !modifier.isMovingToPreset(); })) << fov;
    EXPECT_DOUBLE_EQ(modifier.zoomPos(), 1.0) << fov;
    EXPECT_NEAR(modifier.panPos(), 0.0, 1e-12) << fov;
  }
}

TEST_F(SimulatedCropTest, ReturningWithoutAHomeWarnsAndShowsTheWholeFrame) {
  auto camera = makeCamera();
  auto zoomIn = camera->moveToPosition(0, 0, 0.8, -1);
  ASSERT_TRUE(playUntil([&] { return zoomIn.isDone(); }));
  auto move = camera->returnToDefaultPosition();
  EXPECT_TRUE(log.contains("No home position set, moving to 0, 0, Math.PI"));
  ASSERT_TRUE(playUntil([&] { return move.isDone(); }));
  EXPECT_DOUBLE_EQ(modifier.zoomPos(), 1.0);
}

TEST_F(SimulatedCropTest, ReturningWithAHomeMovesThere) {
  auto camera = makeCamera(geometry::PTZPosition(0, 0, 2 * std::atan(1.0 / 3.0)));
  auto move = camera->returnToDefaultPosition();
  ASSERT_TRUE(playUntil([&] { return move.isDone(); }));
  EXPECT_NEAR(modifier.zoomPos(), 3.0, 0.001);
  EXPECT_TRUE(camera->isAtDefaultPosition());
  EXPECT_FALSE(log.contains("No home position set"));
}

TEST_F(SimulatedCropTest, AContinuousMoveEndsTheAbsoluteMoveAtOnce) {
  auto camera = makeCamera();
  auto move = camera->moveToPosition(0, 0, 0.5, 0.5);
  play(200ms);
  camera->setMovement(0.5, 0, 0);
  EXPECT_TRUE(move.isCancelled());
  EXPECT_FALSE(camera->isBusyWithAction());
  EXPECT_FALSE(modifier.isMovingToPreset());
  play(2s);  // the speed ramps to 3 * 0.5 frame widths per second
  EXPECT_NEAR(modifier.currentPanSpeed(), 1.5, 0.001);
  // The zoom reached in 200 ms leaves the window a twentieth of the frame to pan: it stands against that limit.
  EXPECT_EQ(camera->getState()->getPanSpeed(), 0.0);
}

// At zoom 2 the window can pan a quarter of the frame either way. Against that limit the window stands and the
// state says so, while the commanded speed is kept; turning back, it stands until the speed has come round.
TEST_F(SimulatedCropTest, AgainstItsPanLimitTheStateSaysTheWindowStands) {
  auto camera = makeCamera();
  camera->moveToPosition(0, 0, 2 * std::atan(0.5), 1.0);
  ASSERT_TRUE(playUntil([&] { return !modifier.isMovingToPreset(); }));
  camera->setMovement(0.2, 0, 0);
  play(500ms);
  EXPECT_NEAR(camera->getState()->getPanSpeed(), 0.6 * kPi / 2, 0.002) << "moving, short of the limit";
  play(1s);
  EXPECT_NEAR(modifier.panPos(), 0.25, 1e-6);
  EXPECT_NEAR(modifier.currentPanSpeed(), 0.6, 0.001);
  EXPECT_EQ(camera->getState()->getPanSpeed(), 0.0) << "at the limit";
  const double before = modifier.panPos();
  camera->setMovement(-0.2, 0, 0);
  play(100ms);
  EXPECT_EQ(modifier.panPos(), before);
  EXPECT_EQ(camera->getState()->getPanSpeed(), 0.0) << "the speed still points into the limit";
  play(500ms);
  EXPECT_LT(modifier.panPos(), before);
  EXPECT_NEAR(camera->getState()->getPanSpeed(), -0.6 * kPi / 2, 0.002) << "back at full speed, leaving it";
}

// A move to a position goes at fixed rates, each axis stopping at its own target: the state says what each axis
// does, so an axis the move leaves where it is stands, and a move to the left goes at a negative speed.
TEST_F(SimulatedCropTest, DuringAMoveToAPositionTheStateSaysHowFastEachAxisGoes) {
  auto camera = makeCamera();
  auto start = camera->moveToPosition(0, 0, 1.0, -1);
  ASSERT_TRUE(playUntil([&] { return start.isDone(); }));
  const auto state = camera->getState();

  camera->moveToPosition(0, 0, 0.5, -1);  // zoom only: 1.2 zoom units a second for about 1.7 s
  play(300ms);
  EXPECT_EQ(state->getPanSpeed(), 0.0);
  EXPECT_EQ(state->getTiltSpeed(), 0.0);
  EXPECT_NEAR(state->getZoomSpeed(), 1.2, 1e-9);
  EXPECT_EQ(state->getPanAngle(), 0.0);
  EXPECT_EQ(state->getTiltAngle(), 0.0);
  ASSERT_TRUE(playUntil([&] { return !modifier.isMovingToPreset(); }));

  camera->moveToPosition(-0.1, 0, 0.5, -1);  // pan only, to the left: 0.4 frame widths a second
  play(150ms);
  EXPECT_NEAR(state->getPanSpeed(), -0.4 * kPi / 2, 1e-9);
  EXPECT_EQ(state->getTiltSpeed(), 0.0);
  EXPECT_EQ(state->getZoomSpeed(), 0.0);
  ASSERT_TRUE(playUntil([&] { return !modifier.isMovingToPreset(); }));
  play(200ms);
  EXPECT_EQ(state->getPanSpeed(), 0.0);
  EXPECT_EQ(state->getZoomSpeed(), 0.0);
}

TEST_F(SimulatedCropTest, AMoveBeyondTheWindowsLimitsReachesTheNearestPositionItCanTake) {
  auto camera = makeCamera();
  const double zoom2 = 2 * std::atan(0.5);
  struct Case {
    const char* name;
    geometry::PTZPosition asked;
    geometry::PTZPosition reached;
  };
  // At zoom 2 the window pans a quarter of the frame (pi/16 rad) and tilts a quarter of its height either way.
  const double tiltLimit = 0.25 * std::atan(1.0 / (16.0 / 9.0));
  const Case cases[] = {
      {"within reach, kept exactly", {0.1, -0.05, zoom2}, {0.1, -0.05, zoom2}},
      {"pan beyond", {0.5, 0, zoom2}, {kPi / 16, 0, zoom2}},
      {"tilt beyond", {0, -0.5, zoom2}, {0, -tiltLimit, zoom2}},
      {"wider than the frame: zoom 1, no room to pan", {0.1, 0, kPi}, {0, 0, kPi / 2}},
      {"narrower than zoom 5", {0, 0, 0.01}, {0, 0, 2 * std::atan(0.2)}},
  };
  for (const Case& c : cases) {
    const auto reached = camera->reachablePosition(c.asked.pan(), c.asked.tilt(), c.asked.fov());
    EXPECT_NEAR(reached.pan(), c.reached.pan(), 1e-12) << c.name;
    EXPECT_NEAR(reached.tilt(), c.reached.tilt(), 1e-12) << c.name;
    EXPECT_NEAR(reached.fov(), c.reached.fov(), 1e-12) << c.name;
  }
  // Where the move really ends.
  camera->moveToPosition(0.5, 0, zoom2, 1.0);
  ASSERT_TRUE(playUntil([&] { return !modifier.isMovingToPreset(); }));
  play(200ms);
  EXPECT_NEAR(camera->getState()->getPanAngle(), kPi / 16, 1e-6);
}

TEST_F(SimulatedCropTest, AtRestTheFirstStateIsPublishedOnTheSixthTick) {
  auto camera = makeCamera();
  int before = publicationsOf(*camera);
  play(550ms);
  EXPECT_EQ(published, before);
  play(100ms);
  EXPECT_EQ(published, before + 1);
  play(600ms);
  EXPECT_EQ(published, before + 2);  // unchanged: re-published every sixth tick
}

TEST_F(SimulatedCropTest, OverACroppedWindowTheFirstTickPublishes) {
  modifier.stopAndMoveTo(0, 0, 2.0, 1.0);
  frame();
  scheduler.advanceBy(kFrameInterval);
  frame();  // one step towards zoom 2: the window is no longer the whole frame
  auto camera = makeCamera();
  publicationsOf(*camera);
  scheduler.advanceBy(100ms);
  EXPECT_EQ(published, 1);
}

TEST_F(SimulatedCropTest, AspectRatioIsSixteenByNineUntilTheFirstFrame) {
  auto camera = makeCamera();
  scheduler.advanceBy(1s);
  EXPECT_DOUBLE_EQ(camera->getState()->getFrameAspectRatio(), 16.0 / 9.0);
  picture = cv::Mat(480, 640, CV_8UC3);
  play(200ms);
  EXPECT_DOUBLE_EQ(camera->getState()->getFrameAspectRatio(), 4.0 / 3.0);
}

TEST_F(SimulatedCropTest, TheStateTurnsTheWindowIntoCameraAngles) {
  auto camera = makeCamera();
  modifier.stopAndMoveTo(0.2, -0.1, 4.0, 1.0);
  ASSERT_TRUE(playUntil([&] { return !modifier.isMovingToPreset(); }));
  play(200ms);
  auto state = camera->getState();
  auto position = state->getCurrentPosition();
  ASSERT_TRUE(position);
  EXPECT_DOUBLE_EQ(position->pan(), modifier.panPos() * kPi / 4);
  EXPECT_DOUBLE_EQ(position->tilt(), modifier.tiltPos() * std::atan(0.9999999999999999 / (16.0 / 9.0)));
  EXPECT_DOUBLE_EQ(position->fov(), 2 * std::atan(1 / modifier.zoomPos()));
  EXPECT_NEAR(position->fov(), 2 * std::atan(0.25), 1e-3);
  EXPECT_EQ(state->getConnectionState(), ConnectionState::CONNECTED);
  EXPECT_EQ(state->getModelName(), "Simulator");
  camera->close(true);
  auto resting = makeCamera();
  EXPECT_EQ(resting->getState()->toString(),
            "SimulatedCropPTZState{panSpeed=0.0, tiltSpeed=0.0, zoomSpeed=0.0, panPos=0.0, tiltPos=0.0, zoomPos=1.0}");
  EXPECT_FALSE(state->getLatestFocusUpdate());
}

TEST_F(SimulatedCropTest, ZoomLimitsLieAtOnePointFourAndFourPointSix) {
  auto camera = makeCamera();
  auto& state = static_cast<SimulatedCropPTZState&>(*camera->getState());
  struct Case {
    double zoom;
    bool nearTele;
    bool nearWide;
  };
  for (const Case& c : {Case{1.0, false, true}, Case{1.39, false, true}, Case{1.41, false, false},
                        Case{4.59, false, false}, Case{4.61, true, false}, Case{5.0, true, false}}) {
    modifier.stopAndMoveTo(0, 0, c.zoom, 1.0);
    ASSERT_TRUE(playUntil([&] { return !modifier.isMovingToPreset(); }));
    camera->refreshPtzState(1s).first().get();
    EXPECT_NEAR(modifier.zoomPos(), c.zoom, 0.001);
    EXPECT_EQ(state.isCloseToZoomLimit(true), c.nearTele) << c.zoom;
    EXPECT_EQ(state.isCloseToZoomLimit(false), c.nearWide) << c.zoom;
  }
}

TEST_F(SimulatedCropTest, GainIsZeroAndCannotBeSet) {
  auto camera = makeCamera();
  EXPECT_EQ(camera->getGain().first().get(), 0.0);
  auto set = camera->setGain(6.0).first();
  EXPECT_TRUE(set.isDone());
  EXPECT_TRUE(log.contains("Setting gain is not supported for simulated crop PTZ controllers. Ignoring the request."));
  EXPECT_TRUE(camera->setAutoFocus(true).first().isDone());
}

TEST_F(SimulatedCropTest, ClosingWithoutResetKeepsTheCropAndWithResetShowsTheWholeFrame) {
  for (bool resetView : {false, true}) {
    modifier.reset();
    auto camera = makeCamera();
    camera->moveToPosition(0, 0, 1.0, -1);
    ASSERT_TRUE(playUntil([&] { return !modifier.isMovingToPreset(); }));
    double cropped = modifier.zoomPos();
    camera->close(resetView);
    EXPECT_TRUE(camera->getState()->isClosed());
    EXPECT_EQ(modifier.zoomPos(), resetView ? 1.0 : cropped) << resetView;
    EXPECT_TRUE(log.contains("Closing..."));
  }
  EXPECT_EQ(scheduler.pendingCount(), 0u);  // no tick is left
}

TEST_F(SimulatedCropTest, ARefreshRunsOneTickOnTheSubscribersThread) {
  auto camera = makeCamera();
  picture = cv::Mat(480, 640, CV_8UC3);
  frame();
  auto read = camera->refreshPtzState(0ns);
  EXPECT_DOUBLE_EQ(camera->getState()->getFrameAspectRatio(), 16.0 / 9.0);  // nothing ran yet
  auto state = read.first().get();
  ASSERT_TRUE(state && *state);
  EXPECT_DOUBLE_EQ((*state)->getFrameAspectRatio(), 4.0 / 3.0);
}

// Closing on real threads while ticks and refreshes run: once close() returns, nothing reads the modifier.
TEST(SimulatedCropThreadsTest, CloseReturnsOnlyWhenNoTickRuns) {
  runtime::ScheduledThreadPool pool({.name = "crop-test", .threads = 2});
  core::Stopwatch clock;
  for (int round = 0; round < 5; ++round) {
    auto modifier = std::make_unique<input::PTZSourceModifier>();
    SimulatedCropPTZController camera(*modifier, std::nullopt, pool, clock);
    std::atomic<bool> stop{false};
    std::thread refresher([&] {
      while (!stop.load()) camera.refreshPtzState(0ns).first().get();
    });
    std::this_thread::sleep_for(150ms);
    camera.close(true);
    modifier.reset();  // would be a use after free for a tick still running
    stop = true;
    refresher.join();
  }
  EXPECT_TRUE(pool.close());
}

}  // namespace
}  // namespace tavo::ptz::simulated
