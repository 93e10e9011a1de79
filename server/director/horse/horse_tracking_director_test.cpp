/*
 * Runs the director against a real horse tracker, fed with made-up detections on a simulated
 * clock, and reads the result from a recording controller and a recording streaming service. Most
 * tests build a director, feed frames until the tracker has a target, then call tryTracking or
 * tryFallback with a chosen time; others go through update. Feeding frames does not step the
 * director, so its last movement changes only when a test calls it. The recorders outlive a
 * rebuilt director, so tests compare counts or clear them first.
 */
#include "director/horse/horse_tracking_director.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "core/simulated_stopwatch.h"
#include "devices/testing/log_capture.h"
#include "director/horse_tracking_director_component_settings.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::director {
namespace {

using director::HorseTrackingDirectorComponentSettings;
using geometry::PTZPosition;
using ptz::PTZMovement;
using Patch = records::HorseTrackingDirectorComponentSettingsPatch;

// The time of one frame at 30 a second, in nanoseconds. Three of them make 99'999'999, still one
// short of kUnseenNanos.
constexpr std::int64_t kStep = 33'333'333;

// Also records where the camera was asked to focus.
class FocusRecordingController final : public ptz::testing::RecordingPTZController {
 public:
  using RecordingPTZController::RecordingPTZController;
  void setAutoFocusCoordinates(double x, double y) override { focusPoints.emplace_back(x, y); }
  std::vector<geometry::Point> focusPoints;
};

// Without adaptivity, so the tuning stays that of the sensitivity; the horse faces forward, so the frame strategy
// centres it.
HorseTrackingDirectorComponentSettings settingsWith(const Patch& patch = {}) {
  // Fills in only what the caller left unset, so a test can still turn adaptivity on or choose a
  // panic behaviour.
  Patch base = patch;
  if (!base.useAdaptiveSensitivity) base.useAdaptiveSensitivity = false;
  if (!base.panicBehavior) base.panicBehavior = geometry::PanicBehaviorType::DO_NOTHING;
  return HorseTrackingDirectorComponentSettings().patched(base);
}

// A horse tracker fed with one horse and rider every 1/30 s of a simulated clock, seen by a camera at pan 0, and a
// horse-tracking director on them. The horse's saddle box spans x +/- 0.05 and y 0.4..0.6 (point at y 0.5).
class HorseTrackingDirectorTest : public ::testing::Test {
 public:
  HorseTrackingDirectorTest() { camera->setPosition(PTZPosition(0, 0, 1.0)); }

  void build(const HorseTrackingDirectorComponentSettings& settings) {
    // May be called again within a test: the new director starts with a fresh strategy, while
    // tracker, controller and streaming service carry on.
    director = std::make_unique<HorseTrackingDirector>(
        clock, std::make_shared<const HorseTrackingDirectorComponentSettings>(settings), kDevice, live);
  }
  // `frames` frames with the horse at x (or none).
  void frames(int count, std::optional<float> x, float halfHeight = 0.2f) {
    for (int i = 0; i < count; ++i) {
      // The clock moves before the frame is made, so no two frames carry the same time. Without an
      // x the tracker still gets an update, with no poses, and that is what makes a target missed.
      clock.sleep(std::chrono::nanoseconds(kStep));
      std::vector<detection::horse::HorseAndRiderPose> poses;
      if (x) {
        poses.emplace_back(std::vector<detection::KeyPoint>{},
                           detection::BoundingBox(*x - 0.1f, *x + 0.1f, 0.5f, 0.8f, 0.95f),
                           detection::BoundingBox(*x - 0.05f, *x + 0.05f, 0.6f - 2 * halfHeight, 0.6f, 0.95f));
      }
      const auto frame = input::makeVideoFrame(cv::Mat(90, 160, CV_8UC3, cv::Scalar(0, 0, 0)), clock.nanoTime());
      tracker.update(detection::horse::HorseEstimatorResult({}, std::move(poses)), *frame, camera.get());
    }
  }
  void acquire(float x = 0.5f) {
    // Allows up to 60 frames, two simulated seconds, for the tracker to choose a target. If it has
    // one already, no frame is fed and x has no effect, so a test that wants a new position resets
    // the tracker or feeds more frames.
    for (int i = 0; i < 60 && !tracker.getTargetHorse(); ++i) frames(1, x);
    ASSERT_TRUE(tracker.getTargetHorse());
  }
  PTZMovement track() {
    // A tracked step sends a movement even when it is zero, so the last recorded one belongs to
    // this call.
    EXPECT_TRUE(director->tryTracking(&tracker, controller, clock.nanoTime()));
    return controller.movements().back();
  }
  std::vector<live::HorseTrackingDirectorStateDto> adaptiveMessages() const {
    std::vector<live::HorseTrackingDirectorStateDto> found;
    // The service records a variant of state messages, so the other kinds are passed over.
    for (const auto& state : live.states()) {
      if (const auto* dto = std::get_if<live::HorseTrackingDirectorStateDto>(&state)) found.push_back(*dto);
    }
    return found;
  }
  double horseX() const { return tracker.getTargetHorse()->point().getX(); }

  static constexpr std::int64_t kDevice = 4;

  core::SimulatedStopwatch clock;
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> camera =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  FocusRecordingController controller{camera};
  live::testing::RecordingStateStreamingService live;
  tracking::HorseTracker tracker;
  std::unique_ptr<HorseTrackingDirector> director;
};

TEST_F(HorseTrackingDirectorTest, ATargetMissedFor100MillisecondsIsNoLongerTracked) {
  build(settingsWith());
  acquire();
  // Seen: tracked at any clock reading.
  for (std::int64_t now : {std::int64_t{0}, std::int64_t{1} << 62}) {
    EXPECT_TRUE(director->tryTracking(&tracker, controller, now)) << now;
  }
  // One empty frame is enough to mark the target as missed, but the tracker keeps it as the
  // target.
  frames(1, std::nullopt);
  const std::int64_t missed = tracker.getTargetHorse()->box().notSeenSince();
  ASSERT_NE(missed, -1);
  EXPECT_TRUE(director->tryTracking(&tracker, controller, missed + 99'900'000));
  // The limit itself already counts as lost: the 99.9 ms above are within it, 100 ms are not.
  EXPECT_FALSE(director->tryTracking(&tracker, controller, missed + 100'000'000));
  // The frame strategy leaves a lost horse to the panic behaviour.
  EXPECT_FALSE(director->tryFallback(&tracker, controller, missed + 100'000'000));
}

TEST_F(HorseTrackingDirectorTest, AStillCameraStartsOnlyOnAClearErrorAndThenFollowsSmallOnes) {
  build(settingsWith());
  const HeadTrackerConfig c = director->headTrackerConfig();
  // The test lives in the gap between these two speeds; without a gap there would be no error that
  // a still camera ignores and a moving one follows.
  ASSERT_LT(c.minPanSpeed, c.minPanStartSpeed);
  // A horse right of the centre by an error whose speed lies between the least speed and the start speed.
  const auto between = static_cast<float>(0.5 + c.panAdjustTime * (c.minPanSpeed + c.minPanStartSpeed) / 2);
  // Speed is error over adjust time, so this error gives the speed midway. With an adjust time of
  // 0.5 and speeds of 0.1 and 0.3, the horse stands at 0.6 and asks for 0.2.
  acquire(between);
  frames(20, between);
  EXPECT_EQ(track().panSpeed(), 0.0);

  // Far right: the camera starts panning, then keeps following the small error.
  frames(30, 0.95f);
  EXPECT_GT(track().panSpeed(), c.minPanStartSpeed);
  // The same position as at first, but the last recorded speed is now above the start speed, so
  // the start threshold no longer applies.
  frames(30, between);
  // Worked out from the point the tracker reports and not from the x that was fed, as the two need
  // not agree to 1e-9.
  const double expected = (horseX() - 0.5) / c.panAdjustTime;
  ASSERT_GT(expected, c.minPanSpeed);
  ASSERT_LT(expected, c.minPanStartSpeed);
  EXPECT_NEAR(track().panSpeed(), expected, 1e-9);
}

TEST_F(HorseTrackingDirectorTest, BlockedAxesZoomAndFocus) {
  struct Case {
    const char* name;
    Patch patch;
    float halfHeight;
    bool pan;
    bool tilt;
    int zoomSign;
  };
  // The horse's point at (0.8, 0.5) against a target point at (0.5, 0.3); its saddle box 0.2 high.
  const geometry::Point target(0.5, 0.3);
  // The pan and tilt cases leave the shot size at its default and expect zooming out, so they rely
  // on that default being below the height of the box.
  const Case cases[] = {
      {"free, box taller than wanted", {.target = target, .targetShotSize = 0.01f}, 0.2f, true, true, -1},
      {"free, box smaller than wanted", {.target = target, .targetShotSize = 0.8f}, 0.2f, true, true, 1},
      {"pan blocked",
       {.target = target, .blockedAxes = geometry::BlockedAxes(true, false, false)},
       0.2f,
       false,
       true,
       -1},
      {"tilt blocked",
       {.target = target, .blockedAxes = geometry::BlockedAxes(false, true, false)},
       0.2f,
       true,
       false,
       -1},
      {"zoom blocked",
       {.target = target, .blockedAxes = geometry::BlockedAxes(false, false, true)},
       0.2f,
       true,
       true,
       0},
  };
  for (const Case& c : cases) {
    // Tracker and director both start afresh. A target kept from the last case would make acquire
    // return at once, and a kept last movement would switch off the start threshold.
    tracker.reset();
    build(settingsWith(c.patch));
    acquire(0.8f);
    frames(20, 0.8f, c.halfHeight);
    const PTZMovement movement = track();
    // Right of the target: pan right; below it: tilt down (negative).
    EXPECT_EQ(movement.panSpeed() > 0.0, c.pan) << c.name;
    EXPECT_EQ(movement.tiltSpeed() < 0.0, c.tilt) << c.name;
    // The comparison above would also accept a pan to the left, so a blocked axis is held to
    // exactly zero.
    if (!c.pan) {
      EXPECT_EQ(movement.panSpeed(), 0.0) << c.name;
    }
    if (!c.tilt) {
      EXPECT_EQ(movement.tiltSpeed(), 0.0) << c.name;
    }
    const int zoomSign = movement.zoomSpeed() > 0 ? 1 : movement.zoomSpeed() < 0 ? -1 : 0;
    EXPECT_EQ(zoomSign, c.zoomSign) << c.name;
  }

  // Cleared so that the count below covers this one step. The horse of the last case is still the
  // target, so there is no need to acquire it again.
  controller.focusPoints.clear();
  build(settingsWith({.focusAssistEnabled = true}));
  track();
  ASSERT_EQ(controller.focusPoints.size(), 1u);
  const auto& box = tracker.getTargetHorse()->box();
  EXPECT_NEAR(controller.focusPoints[0].getX(), (box.xMin() + box.xMax()) / 2.0, 1e-6);
  EXPECT_NEAR(controller.focusPoints[0].getY(), (box.yMin() + box.yMax()) / 2.0, 1e-6);
}

TEST_F(HorseTrackingDirectorTest, AdaptiveStateGoesOutOnTheFirstStepThenAtMostTwiceASecond) {
  // A strength of 0 keeps the multiplier at 1, so the sensitivity that comes out is the one set
  // and can be compared exactly below.
  build(settingsWith({.useAdaptiveSensitivity = true, .adaptivityStrength = 0.0f}));
  acquire();
  struct Step {
    std::int64_t at;
    std::size_t messages;
  };
  // The first step while the clock still reads below half a second.
  const std::int64_t start = 100'000'000;
  // The message at 0 starts the interval: 499'999'999 is one nanosecond short and 500'000'000 is
  // due. That one starts the next interval, so 900'000'000 is only 400'000'000 later and stays
  // silent, and 1'000'000'000 is due again.
  for (const Step& step : {Step{0, 1}, Step{100'000'000, 1}, Step{499'999'999, 1}, Step{500'000'000, 2},
                           Step{900'000'000, 2}, Step{1'000'000'000, 3}}) {
    director->tryTracking(&tracker, controller, start + step.at);
    EXPECT_EQ(adaptiveMessages().size(), step.messages) << step.at;
  }
  const auto message = adaptiveMessages().back();
  EXPECT_EQ(message.deviceId, kDevice);
  EXPECT_EQ(message.lastSensitivityMultiplier, 1.0);
  // The setting is a float, and 0.4f widened to double is not the double 0.4, so the expected
  // value takes the same path.
  EXPECT_EQ(message.lastOutputSensitivity, static_cast<double>(0.4f));

  // Off: no message.
  build(settingsWith());
  // The recorder still holds the messages of the first director, so the count must stay the same,
  // not be zero. The steps lie 600 ms apart, so each would be due if adaptivity were on.
  const auto before = adaptiveMessages().size();
  for (int i = 0; i < 3; ++i) director->tryTracking(&tracker, controller, start + 2'000'000'000 + i * 600'000'000);
  EXPECT_EQ(adaptiveMessages().size(), before);
}

TEST_F(HorseTrackingDirectorTest, NewSettingsBringAFreshStrategy) {
  build(settingsWith());
  acquire();
  // Twelve frames are 0.4 s, well beyond the 100 ms after which a target is given up.
  frames(12, std::nullopt);  // lost and gone
  EXPECT_FALSE(director->tryFallback(&tracker, controller, clock.nanoTime()));

  devices::testing::LogCapture logs;
  const records::HorseCourseSettings course(true, {{-0.5, 0.0}, {0.5, 0.0}}, 1.0);
  const auto withCourse =
      std::make_shared<const HorseTrackingDirectorComponentSettings>(settingsWith({.course = course}));
  director->setConfig(withCourse);
  // Compares the pointers: the director shares this very object and does not copy the settings.
  EXPECT_EQ(director->horseConfig(), withCourse);
  // The course holds the camera instead of panicking.
  const auto sentBefore = controller.movements().size();
  EXPECT_TRUE(director->tryFallback(&tracker, controller, clock.nanoTime()));
  // The new strategy has not seen the horse, so it has no direction to search in and sends a
  // single stop.
  EXPECT_EQ(controller.movements().size(), sentBefore + 1);
  EXPECT_EQ(controller.movements().back(), PTZMovement(0, 0, 0));
  // Setting the same configuration object again still builds a new strategy. Its state starts
  // unset, so the transition from null is logged a second time, hence the count of 2.
  director->setConfig(withCourse);
  director->tryFallback(&tracker, controller, clock.nanoTime());
  EXPECT_EQ(logs.matching("transitioned from null to NO_HISTORY_HOLD: no directional history").size(), 2u);
}

// No panic behaviour takes the camera over: it gets one stop, and nothing after it.
TEST_F(HorseTrackingDirectorTest, AManualDeselectionSendsOneStopWithTheFrameStrategy) {
  // A behaviour that would move the camera is chosen on purpose; with the DO_NOTHING that
  // settingsWith fills in, an unwanted panic could pass unnoticed.
  build(settingsWith({.panicBehavior = geometry::PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT}));
  acquire();
  // The horse stays in the picture through the loop, but the target is now an id that it does not
  // have, so the tracker has no target by choice and not by loss.
  tracker.setTargetById(77);
  const auto sent = controller.movements().size();
  // The loop runs for one simulated second, long enough to show that the later updates add nothing
  // after the first stop.
  for (int i = 0; i < 30; ++i) {
    frames(1, 0.5f);
    director->update(&tracker, &controller);
  }
  ASSERT_EQ(controller.movements().size(), sent + 1);
  EXPECT_EQ(controller.movements().back(), PTZMovement(0, 0, 0));
  EXPECT_FALSE(director->isPanicking());
}

// Settings and pauses from another thread while steps run; run under ThreadSanitizer.
TEST_F(HorseTrackingDirectorTest, SettingsAndPausesFromAnotherThreadDoNotRaceTheStep) {
  build(settingsWith({.useAdaptiveSensitivity = true}));
  acquire();
  const records::HorseCourseSettings course(true, {{-0.5, 0.0}, {0.5, 0.0}}, 0.8);
  const auto framed = std::make_shared<const HorseTrackingDirectorComponentSettings>(settingsWith());
  const auto coursed = std::make_shared<const HorseTrackingDirectorComponentSettings>(settingsWith({.course = course}));
  std::atomic<bool> done{false};
  std::thread other([&] {
    // The two remainders run out of step, so the first four rounds already give both strategies
    // once paused and once not.
    for (int i = 0; !done.load(); ++i) {
      director->setConfig(i % 2 == 0 ? coursed : framed);
      director->setPaused(i % 3 == 0, false);
      static_cast<void>(director->isStateUnavailable());
    }
  });
  for (int i = 0; i < 300; ++i) {
    director->update(&tracker, &controller);
    // Called outright because the horse is still seen, so update by itself would go through
    // tracking and leave the fallback path out of the test.
    director->tryFallback(&tracker, controller, clock.nanoTime());
  }
  done.store(true);
  other.join();
  // Read after the join, when no other thread is running. Strategies were swapped between steps,
  // and still no speed sent may be NaN or infinite.
  for (const PTZMovement& movement : controller.movements()) {
    EXPECT_TRUE(std::isfinite(movement.panSpeed()) && std::isfinite(movement.tiltSpeed()));
  }
}

}  // namespace
}  // namespace tavo::director
