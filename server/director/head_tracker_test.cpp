/*
 * Drives a concrete head tracker with a synthetic person, a camera whose position the tests set,
 * and a clock they advance by hand. Each step poses the person, optionally records its camera
 * position, and hands back the movement the tracker computes; nothing sends that movement on, so
 * the camera stays where a test last put it. Expected speeds come from the framing error divided
 * by the adjust time, or from the head-size error times the zoom base. The steady-mode tests rely
 * on the accumulated clock and on the order of their steps, since entry, drift correction and the
 * resume ramp all depend on what went before.
 */
#include "director/head_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "devices/testing/log_capture.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::director {
namespace {

using geometry::Point;
using geometry::PTZPosition;
using ptz::PTZMovement;

constexpr std::int64_t kMillis = 1'000'000;
// 30 degrees in radians, the field of view at which the adjust time applies unscaled, so an
// expected speed is simply error / kAdjust.
constexpr double kFov30 = 0.5235987755982988;
// Widened from float on purpose: the config stores 0.6312500238418579, not 0.63125.
constexpr double kAdjust = static_cast<double>(0.63125f);  // sensitivity 0.5

// Compares with EXPECT_EQ because the rounding itself is under test: a term computed in double
// precision throughout would differ in its last digits and fail.
TEST(HeadTrackerConfigTest, BuildNarrowsEachTermToSinglePrecision) {
  struct Case {
    float sensitivity;
    double adjustTime;
    double minPanStartSpeed;
    double minTiltStartSpeed;
    double baseZoomSpeed;
  };
  // The widened floats of each term.
  const Case cases[] = {
      {0.0f, 4.0, 0.035999998450279236, 0.035999998450279236, 1.0},
      {0.25f, 1.7742186784744263, 0.029999999329447746, 0.02212500013411045, 1.046875},
      {0.5f, 0.6312500238418579, 0.024000000208616257, 0.015000000596046448, 1.375},
      {0.75f, 0.21015626192092896, 0.017999999225139618, 0.012374999932944775, 2.265625},
      {1.0f, 0.15000000596046448, 0.012000000104308128, 0.012000000104308128, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sensitivity);
    const HeadTrackerConfig config = HeadTrackerConfig::build(c.sensitivity, 0.12, 0.5);
    EXPECT_EQ(config.panAdjustTime, c.adjustTime);
    EXPECT_EQ(config.tiltAdjustTime, c.adjustTime);
    EXPECT_EQ(config.minPanStartSpeed, c.minPanStartSpeed);
    EXPECT_EQ(config.minTiltStartSpeed, c.minTiltStartSpeed);
    EXPECT_EQ(config.baseZoomSpeed, c.baseZoomSpeed);
  }
  // The director's default settings.
  const HeadTrackerConfig expected(static_cast<double>(0.63125f), static_cast<double>(0.01f), 5.0,
                                   static_cast<double>(0.024f), static_cast<double>(0.63125f),
                                   static_cast<double>(0.01f), 2.0, 0.015000000596046448, 1.375,
                                   static_cast<double>(0.05f), 1.0, 0.12, 0.5);
  // Compares whole configs, which also covers what the table leaves out, such as the pan limit of
  // 5, the tilt limit of 2 and the zoom range of 0.05 to 1.
  EXPECT_EQ(HeadTrackerConfig::build(0.5f, 0.12, 0.5), expected);
  // rfind with position 0 can match only at index 0, so this is a prefix test.
  EXPECT_EQ(expected.toString().rfind("HeadTrackerConfig[panAdjustTime=0.6312500238418579, minPanSpeed=", 0), 0u);
}

TEST(HeadTrackerConfigTest, KeepsSteadySettingsInRangeAndRejectsABadSensitivity) {
  struct Case {
    double radius;
    double resume;
    double storedRadius;
    double storedResume;
  };
  // A resume time of 0 selects the default 0.5 and is not clamped up to 0.1, whereas 0.01 is. The
  // radius is clamped at both ends: 0.5 becomes 0.3 and -1 becomes 0.
  for (const Case& c : {Case{0.5, 0.0, 0.3, 0.5}, Case{-1, 5.0, 0.0, 2.0}, Case{0.1, 0.01, 0.1, 0.1}}) {
    const HeadTrackerConfig config = HeadTrackerConfig::build(0.5f, c.radius, c.resume);
    EXPECT_EQ(config.steadyRadius, c.storedRadius);
    EXPECT_EQ(config.steadyResumeTimeSeconds, c.storedResume);
  }
  // One value beyond each end of the range. A call that returns normally reaches ADD_FAILURE, and
  // an exception of another type leaves the try block and fails the test as well.
  for (const float bad : {-0.1f, 1.5f}) {
    try {
      static_cast<void>(HeadTrackerConfig::build(bad, 0.12, 0.5));
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Value must be in range [0,1]");
    }
  }
}

// The target and tracking points are the person's own, each shifted as a test says.
class TestHeadTracker final : public HeadTracker {
 public:
  using HeadTracker::HeadTracker;

  // Both points start from the same person point, so the error is trackingOffset minus
  // targetOffset wherever the person stands, as long as neither point is clamped into the picture.
  Point targetOffset{0, 0};
  Point trackingOffset{0, 0};
  // Each steady-mode notification in order, so a test can check that none was repeated or missed.
  std::vector<bool> steadyChanges;

 protected:
  Point getTargetPoint(const tracking::Person& person) override { return pointOf(person).plus(targetOffset); }
  Point getTrackingPoint(const tracking::Person& person) override { return pointOf(person).plus(trackingOffset); }
  // Passes the movement through, so the speeds a test sees are the tracker's own.
  PTZMovement limitMovement(const PTZMovement& movement, std::int64_t) override { return movement; }
  void onUpdateSteady(bool enabled) override { steadyChanges.push_back(enabled); }

 private:
  static Point pointOf(const tracking::Person& person) {
    const tracking::TrackingPoint point = person.getTrackingPoint();
    return {point.getX(), point.getY()};
  }
};

// A person standing still in a 30 degree picture, tracked every 100 ms.
struct TrackedPerson {
  TrackedPerson() { camera->setPosition(PTZPosition(0, 0, kFov30)); }

  // Time advances before the pose is taken, so the person and the tracker see the same instant.
  // The wanted head height is a multiple of the person's current one; a ratio of 1 therefore asks
  // for no zoom.
  PTZMovement step(int millis = 100) {
    now += millis * kMillis;
    const detection::pose::Pose pose = tracking::testing::syntheticPose(synthetic);
    person.update(&pose, now);
    if (recordPositions) person.updatePtzPosition(camera.get());
    return tracker.track(person, controller, person.getHeadHeight().value() * headHeightRatio, now);
  }
  // Steps until steady mode begins (at most 20).
  bool enterSteadyMode() {
    // Twenty steps of 100 ms make 2 s, well over the 700 ms hold. On success the clock stands at
    // the moment of entry, which the timing tests count from. Recording then stops, so later turns
    // of the camera leave the person's stored positions alone.
    for (int i = 0; i < 20 && !tracker.isSteady(); ++i) step();
    recordPositions = false;
    return tracker.isSteady();
  }
  Point personPoint() const { return {person.getTrackingPoint().getX(), person.getTrackingPoint().getY()}; }
  double headHeight() const { return person.getHeadHeight().value(); }
  // Turns the camera so that the steady anchor shows at x of the picture.
  void showAnchorAt(double x) {
    const PTZPosition anchor = *tracker.steadyAnchor();
    // Inverts the perspective projection: the offset from the centre, in half picture widths,
    // times tan(fov / 2) is the tangent of the angle to the anchor. For x = 0.5 the camera faces
    // the anchor; for x = 1 it turns 15 degrees left of it, which puts the anchor on the right
    // edge. Needs steady mode on, as it dereferences the anchor.
    camera->setPosition(PTZPosition(anchor.pan() - std::atan((x - 0.5) * 2 * std::tan(kFov30 / 2)), 0, kFov30));
  }

  // Declaration order matters here: the camera is built from the scheduler and the controller from
  // the camera.
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> camera =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  ptz::testing::RecordingPTZController controller{camera};
  tracking::Person person{1, std::make_shared<tracking::Identity>(1, 1)};
  tracking::testing::SyntheticPerson synthetic{.x = 0.55f, .top = 0.1f};
  TestHeadTracker tracker{HeadTrackerConfig::build(0.5f, 0.12, 0.5)};
  std::int64_t now = 1'000'000'000;
  double headHeightRatio = 1.0;
  bool recordPositions = true;
};

// The person and camera setup is a separate base so that a table-driven test can also create a
// fresh one for each case.
class HeadTrackerTest : public ::testing::Test, public TrackedPerson {
 protected:
  // A steady radius of 0 keeps steady mode from starting, so standing still for long does not
  // freeze the speeds under test.
  void withoutSteadyMode() { tracker.setConfig(HeadTrackerConfig::build(0.5f, 0, 0.5)); }
};

TEST_F(HeadTrackerTest, PanAndTiltFollowTheErrorOverTheAdjustTime) {
  withoutSteadyMode();
  struct Case {
    const char* name;
    double fov;
    double dx;           // head right of the target by this much
    double dy;           // head above the target by this much
    PTZMovement moving;  // what the camera did before
    double pan;
    double tilt;
  };
  const Case cases[] = {
      {"30 degrees", kFov30, 0.1, 0, {}, 0.1 / kAdjust, 0},
      {"15 degrees reacts faster", kFov30 / 2, 0.1, 0, {}, 0.1 / (kAdjust * 0.7), 0},
      {"50 degrees slower", kFov30 * 5 / 3, 0.1, 0, {}, 0.1 / (kAdjust * 1.6), 0},
      {"head left and below", kFov30, -0.1, -0.05, {}, -0.1 / kAdjust, -0.05 / kAdjust},
      {"a stopped pan does not start on 0.02", kFov30, 0.02 * kAdjust, 0, {}, 0, 0},
      {"a moving pan goes on at 0.02", kFov30, 0.02 * kAdjust, 0, {0.05, 0, 0}, 0.02, 0},
      {"under the minimum speed", kFov30, 0.005 * kAdjust, 0, {0.05, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camera->setPosition(PTZPosition(0, 0, c.fov));
    // Sets what the tracker believes the camera is doing, which picks the threshold: a resting pan
    // needs 0.024 to start, a moving one goes on down to 0.01. That is why 0.02 gives two
    // different results.
    tracker.update(c.moving, std::nullopt, now);
    // Picture y grows downwards while dy counts upwards, hence the sign change.
    tracker.trackingOffset = Point(c.dx, -c.dy);
    const PTZMovement movement = step();
    EXPECT_NEAR(movement.panSpeed(), c.pan, 1e-9);
    EXPECT_NEAR(movement.tiltSpeed(), c.tilt, 1e-9);
    EXPECT_EQ(movement.zoomSpeed(), 0);
  }
}

TEST_F(HeadTrackerTest, BlockedAxesAndTheMaximumsHoldTheSpeeds) {
  withoutSteadyMode();
  // The tracking point ends at x = 0 and y = 1, so the errors are measured from those edges and
  // not from the raw offset of 4.
  tracker.trackingOffset = Point(-4.0, 4.0);  // clamped into the picture first
  PTZMovement movement = step();
  EXPECT_NEAR(movement.panSpeed(), -personPoint().getX() / kAdjust, 1e-9);
  EXPECT_NEAR(movement.tiltSpeed(), (personPoint().getY() - 1) / kAdjust, 1e-9);

  tracker.trackingOffset = Point(0, 0);
  // An error of 20 over the adjust time would be about -32; the tilt limit holds it at -2. The pan
  // below is likewise cut from about -48 to -5.
  tracker.targetOffset = Point(0, -20);
  EXPECT_DOUBLE_EQ(step().tiltSpeed(), -2.0);  // the head far below
  tracker.targetOffset = Point(30, 0);
  EXPECT_DOUBLE_EQ(step().panSpeed(), -5.0);

  tracker.targetOffset = Point(0.2, 0.2);
  // Pan, tilt and zoom each have an error to act on here, so the zeros come from the blocking.
  tracker.setBlockedAxes(geometry::BlockedAxes(true, true, true));
  headHeightRatio = 2.0;
  EXPECT_EQ(step(), PTZMovement(0, 0, 0));
}

TEST_F(HeadTrackerTest, ZoomHasADeadZoneAMinimumAndAMaximum) {
  withoutSteadyMode();
  synthetic.scale = 2.0f;
  // The person has no pose until the first step, so the head height is read after it.
  step();
  const double h = headHeight();
  // With h over 0.2 the 1.25 case asks for more than 0.25 x 1.375 x 0.2 = 0.069, clear of the 0.05
  // minimum, and the ratio of 20 asks for more than 5, clear of the maximum of 1.
  ASSERT_GT(h, 0.2);
  const double base = 1.375;
  struct Case {
    double ratio;  // wanted head height over the person's
    double zoom;   // per head height of the person
  };
  for (const Case& c : {Case{1.05, 0}, Case{1 / 1.05, 0}, Case{1.25, 0.25 * base}, Case{0.5, -0.5 * base}}) {
    SCOPED_TRACE(c.ratio);
    headHeightRatio = c.ratio;
    EXPECT_NEAR(step().zoomSpeed(), c.zoom * h, 1e-6);
  }
  headHeightRatio = 20;
  EXPECT_EQ(step().zoomSpeed(), 1.0);
  headHeightRatio = 1 + 0.04 / (h * base);  // outside the dead zone, but 0.04 is under the minimum
  EXPECT_EQ(step().zoomSpeed(), 0);
}

TEST_F(HeadTrackerTest, SteadyModeBeginsAfterTheConditionsHeldFor700MillisAndRestartsOnAFailure) {
  devices::testing::LogCapture log;
  for (int i = 0; i < 5; ++i) step();  // candidate since the first of these
  // The stored positions now belong to a camera at pan 0. Turning it by 1 radian, far beyond the
  // 15 degree half picture, puts them outside and breaks the entry condition for one step.
  recordPositions = false;
  camera->setPosition(PTZPosition(1.0, 0, kFov30));  // the person's positions leave the picture once
  step();
  camera->setPosition(PTZPosition(0, 0, kFov30));
  // The first of these steps starts a new wait and the seventh comes 600 ms later, so the eighth
  // is the first to reach 700 ms. Had the old wait survived, steady mode would have begun at the
  // second.
  for (int i = 0; i < 7; ++i) {
    step();
    EXPECT_FALSE(tracker.isSteady()) << i;  // the wait began again
  }
  step();
  EXPECT_TRUE(tracker.isSteady());
  EXPECT_EQ(tracker.steadyChanges, std::vector<bool>{true});
  EXPECT_TRUE(log.contains("Steady mode activated 0.0 0.0 0.0"));
  ASSERT_TRUE(tracker.steadyAnchor());
  EXPECT_NEAR(tracker.steadyAnchor()->fov(), kFov30, 1e-12);
}

TEST_F(HeadTrackerTest, NoSteadyModeWithoutRadiusOrWhileThePersonIsTooFarFromTheTarget) {
  withoutSteadyMode();
  // 1.5 s, about twice the required hold, so a missing entry cannot be put down to too short a
  // wait.
  for (int i = 0; i < 15; ++i) step();
  EXPECT_FALSE(tracker.isSteady());

  // 0.2 from the target, beyond 1.25 x 0.12: steady mode would end at once.
  tracker.setConfig(HeadTrackerConfig::build(0.5f, 0.12, 0.5));
  tracker.trackingOffset = Point(0.2, 0);
  for (int i = 0; i < 15; ++i) step();
  EXPECT_FALSE(tracker.isSteady());
  EXPECT_TRUE(tracker.steadyChanges.empty());
}

TEST(HeadTrackerSteadyExitTest, EachExitLogsItsReasonAndRampsTheSpeedBackUp) {
  struct Case {
    const char* name;
    float top;  // of the person's box, from the start
    Point trackingOffset;
    double headHeightRatio;
    const char* logLine;
  };
  const Case cases[] = {
      {"distance", 0.1f, Point(0.2, 0), 1.0, "Disabling steady mode because of high PT distance"},
      {"head room", 0.0f, Point(0, 0.1), 1.0, "Disabling steady mode because of low head room"},
      {"zoom", 0.1f, Point(0, 0), 1.5, "Disabling steady mode because of high zoom distance (head size ratio: 1.50)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackedPerson t;
    t.synthetic.top = c.top;
    devices::testing::LogCapture log;
    ASSERT_TRUE(t.enterSteadyMode());
    // Besides checking that the camera rests, this step makes steady mode last 200 ms before the
    // exit. Leaving on the very next step would come exactly 100 ms after entry, which is too
    // short for a resume ramp.
    EXPECT_EQ(t.step(), PTZMovement(0, 0, 0));
    // Precondition of the head-room case: the head must lie near the top edge. Steady mode is
    // entered there all the same, and the exit comes once the tracking point moves down by 0.1,
    // still within the steady radius of 0.12.
    ASSERT_TRUE(t.person.getHead().yMin() < 0.05 || c.top > 0);
    // Keeps the zoom wanted at a ratio of 1.5 above the minimum zoom speed.
    ASSERT_GT(0.5 * t.headHeight() * 1.375, 0.05);
    t.tracker.trackingOffset = c.trackingOffset;
    t.headHeightRatio = c.headHeightRatio;
    const PTZMovement first = t.step();
    EXPECT_FALSE(t.tracker.isSteady());
    EXPECT_EQ(t.tracker.steadyChanges, (std::vector<bool>{true, false}));
    EXPECT_TRUE(log.contains(c.logLine));
    // The step that left moves at 5 %; the ramp 0.95 x^3 + 0.05 reaches full speed over the 0.5 s resume time.
    EXPECT_NEAR(first.panSpeed(), 0.05 * t.tracker.lastMovement().panSpeed(), 1e-12);
    EXPECT_NEAR(first.tiltSpeed(), 0.05 * t.tracker.lastMovement().tiltSpeed(), 1e-12);
    // Half of the resume time: 0.5 cubed is 0.125, so the factor is 0.16875. lastMovement holds
    // the speed before the ramp is applied, which makes it the reference.
    const PTZMovement half = t.step(250);
    EXPECT_NEAR(half.panSpeed(), (0.95 * 0.125 + 0.05) * t.tracker.lastMovement().panSpeed(), 1e-12);
    EXPECT_NEAR(half.tiltSpeed(), (0.95 * 0.125 + 0.05) * t.tracker.lastMovement().tiltSpeed(), 1e-12);
    // 550 ms after the exit the ramp is over, so the speeds must match exactly.
    const PTZMovement full = t.step(300);
    EXPECT_EQ(full.panSpeed(), t.tracker.lastMovement().panSpeed());
    EXPECT_EQ(full.tiltSpeed(), t.tracker.lastMovement().tiltSpeed());
  }
}

TEST_F(HeadTrackerTest, AZoomExitWaitsWhileTheCameraIsAtItsZoomLimit) {
  ASSERT_TRUE(enterSteadyMode());
  camera->setCloseToZoomLimit(true, true);
  // The same ratio ends steady mode in the exit test above, so it is the zoom limit that holds it
  // here.
  headHeightRatio = 1.5;
  EXPECT_EQ(step().zoomSpeed(), 0);
  EXPECT_TRUE(tracker.isSteady());
  // Under a ratio of 1.32 steady mode stays too, and it never zooms.
  camera->setCloseToZoomLimit(true, false);
  headHeightRatio = 1.3;
  EXPECT_EQ(step().zoomSpeed(), 0);
  EXPECT_TRUE(tracker.isSteady());
}

// Steady mode entered with the target 0.03 left of the head: the anchor's drift is corrected towards the right
// only, within a dead band of 0.039 to start and 0.024 to stop, for at most 2 s.
class SteadyCorrectionTest : public HeadTrackerTest {
 protected:
  // The error of 0.03 at entry fixes the allowed direction as right, and it lies between the stop
  // and start thresholds, so whether it moves the camera depends on the state before.
  void SetUp() override {
    tracker.targetOffset = Point(-0.03, 0);
    ASSERT_TRUE(enterSteadyMode());
  }
  // The anchor shown `drift` further right than the head.
  double panWithDrift(double drift) {
    // The anchor's error from the target is drift + 0.03. Each call also takes 100 ms of the 2 s
    // correction time.
    showAnchorAt(personPoint().getX() + drift);
    return step().panSpeed();
  }
};

TEST_F(SteadyCorrectionTest, TheDeadBandHasHysteresis) {
  struct Case {
    double drift;
    double pan;
  };
  // The order of the cases is part of the test: a drift of 0 appears three times and gives a speed
  // only while the correction is already running.
  const Case cases[] = {
      {0.0, 0},                  // 0.03 from the target: nothing from rest
      {0.015, 0.045 / kAdjust},  // beyond 0.039 the correction starts
      {0.0, 0.03 / kAdjust},     // and runs on above 0.024
      {-0.01, 0},                // 0.02: at rest again
      {0.0, 0},                  // 0.03 from rest: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drift);
    EXPECT_NEAR(panWithDrift(c.drift), c.pan, 1e-6);
  }
  EXPECT_TRUE(tracker.isSteady());
}

TEST_F(SteadyCorrectionTest, AnOvershootStopsTheAxisForTheRestOfSteadyMode) {
  EXPECT_GT(panWithDrift(0.015), 0);
  // The error is now -0.05, beyond the start threshold on the other side, so the zero is due to
  // the direction and not to the dead band. The next call repeats a drift that moved the camera
  // before and must now give nothing.
  EXPECT_EQ(panWithDrift(-0.08), 0);  // the correction would turn left
  EXPECT_EQ(panWithDrift(0.015), 0);
  EXPECT_TRUE(tracker.isSteady());
}

TEST_F(SteadyCorrectionTest, TheCameraFreezesTwoSecondsAfterEntry) {
  EXPECT_GT(panWithDrift(0.015), 0);
  // The first call came 100 ms after entry; with these 1800 ms and the step's own 100 ms the next
  // one falls exactly on 2 s, where the correction has already ended.
  now += 1800 * kMillis;
  EXPECT_EQ(panWithDrift(0.015), 0);
  EXPECT_TRUE(tracker.isSteady());
}

TEST_F(SteadyCorrectionTest, WithoutACameraFieldOfViewTheCorrectionStaysAtRest) {
  for (const double fov : {0.0, std::nan("")}) {
    SCOPED_TRACE(fov);
    // The pan of 0.2 would show the anchor well off the target, but no finite picture position
    // follows from such a field of view. The speeds must be 0 and not NaN.
    camera->setPosition(PTZPosition(0.2, 0, fov));
    EXPECT_EQ(step(), PTZMovement(0, 0, 0));
  }
  EXPECT_TRUE(tracker.isSteady());
}

TEST_F(HeadTrackerTest, EnteringWhileTurningAwayFromTheAnchorHalvesTheCorrection) {
  synthetic.x = 0.6f;                     // the anchor lies right of the centre
  tracker.targetOffset = Point(0.03, 0);  // while the camera turns left
  ASSERT_TRUE(enterSteadyMode());
  // Makes the error -0.045, over the start threshold and in the direction fixed at entry. The full
  // correction would be about -0.071, the halved one about -0.036.
  showAnchorAt(personPoint().getX() - 0.015);
  EXPECT_NEAR(step().panSpeed(), -0.5 * 0.045 / kAdjust, 1e-6);
}

// The first update sets the smoothed values directly; later ones close part of the gap, in
// proportion to the time passed.
TEST_F(HeadTrackerTest, UpdateRecordsAMoveAndSmoothsIt) {
  tracker.update(PTZMovement(0.5, 0.2, 0.1), std::nullopt, 0);
  EXPECT_EQ(tracker.lastMovement(), PTZMovement(0.5, 0.2, 0.1));
  EXPECT_EQ(tracker.smoothedPan(), 0.5);
  // The given pan and tilt replace those of the movement in lastMovement, while panSpeed keeps
  // reporting the 0 that was sent. Zoom is taken from the movement in both.
  tracker.update(PTZMovement(0, 0, 0), ptz::PTMovement(1.5, 0), 500 * kMillis);
  EXPECT_EQ(tracker.lastMovement(), PTZMovement(1.5, 0, 0));
  EXPECT_DOUBLE_EQ(tracker.smoothedPan(), 0.5 + 0.6 * 1.0);  // 1.2 per second for half a second
  EXPECT_DOUBLE_EQ(tracker.smoothedZoom(), 0.1 - 0.6 * 0.1);
  EXPECT_EQ(tracker.panSpeed(), 0);
}

TEST_F(HeadTrackerTest, AShortSteadyModeOrAPauseEndsWithoutARamp) {
  ASSERT_TRUE(enterSteadyMode());
  // Ends steady mode 50 ms after entry, under the 100 ms that call for a ramp. With a ramp the
  // next step would run at about 5 % of the speed expected here.
  tracker.disableSteadyMode(now + 50 * kMillis);
  tracker.trackingOffset = Point(0.1, 0);
  EXPECT_NEAR(step().panSpeed(), 0.1 / kAdjust, 1e-9);
  tracker.trackingOffset = Point(0, 0);
  // enterSteadyMode switched recording off, so it is turned on again for the second entry.
  recordPositions = true;
  ASSERT_TRUE(enterSteadyMode());
  tracker.disableSteadyMode(-1);
  tracker.trackingOffset = Point(0.1, 0);
  EXPECT_NEAR(step().panSpeed(), 0.1 / kAdjust, 1e-9);
  EXPECT_EQ(tracker.steadyChanges, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace tavo::director
