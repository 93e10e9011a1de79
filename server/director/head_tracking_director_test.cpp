/*
 * Drives a real person tracker and a real director with synthetic people on a simulated clock, and
 * checks what reaches a recording camera controller and a recording state service. A test builds a
 * director, lets the tracker pick its target with acquire() and then runs steps, which feed one
 * frame and update the director once. Because the target's exact position is known only after
 * acquire(), tests that need steady mode aim the director at the head afterwards through
 * setConfig. Time passes only through frame(), apart from the last test, where a second thread
 * calls the director meanwhile.
 */
#include "director/head_tracking_director.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "core/disabled_analytics_service.h"
#include "core/memory_preference_store.h"
#include "core/simulated_stopwatch.h"
#include "detection/pose/head_find.h"
#include "devices/testing/log_capture.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::director {
namespace {

using director::HeadTrackingDirectorComponentSettings;
using geometry::PanicBehaviorType;
using geometry::Point;
using geometry::PTZPosition;
using ptz::PTZMovement;
using tracking::testing::SyntheticPerson;

// 30 degrees in radians: 30 * pi / 180 = 0.5236.
constexpr double kFov30 = 0.5235987755982988;
constexpr double kAdjust = static_cast<double>(0.63125f);

// Also records where the camera was asked to focus.
class FocusRecordingController final : public ptz::testing::RecordingPTZController {
 public:
  using RecordingPTZController::RecordingPTZController;
  // Records the point instead of passing it on, so coordinates and plain autofocus calls can be
  // checked apart.
  void setAutoFocusCoordinates(double x, double y) override { focusPoints.emplace_back(x, y); }
  std::vector<Point> focusPoints;
};

// The defaults keep side effects out of the way: no focus assistance and no reaction to a lost
// target, unlike the settings' own default panic behaviour. Border limits and blocked axes are
// left empty and so take their defaults.
HeadTrackingDirectorComponentSettings settingsWith(Point target, bool ruleOfThirds = false,
                                                   PanicBehaviorType panic = PanicBehaviorType::DO_NOTHING,
                                                   bool focusAssist = false, double steadyRadius = 0.12,
                                                   float sensitivity = 0.5f,
                                                   geometry::ShotSize shotSize = geometry::ShotSize::WIDE) {
  return {ruleOfThirds, sensitivity,  target, std::nullopt, shotSize, panic,
          focusAssist,  steadyRadius, 0.5,    std::nullopt, false};
}

// A person tracker fed with synthetic poses every 100 ms of a simulated clock, a camera at pan 0 with a 30 degree
// picture, and a head-tracking director on them.
class HeadTrackingDirectorTest : public ::testing::Test {
 public:
  // The members are public because the test cases hold lambdas that reach them through a reference
  // to the fixture, which protected access would not allow.
  HeadTrackingDirectorTest() { camera->setPosition(PTZPosition(0, 0, kFov30)); }

  // Replaces the director but keeps the tracker, the clock and the recordings, so a test that
  // builds several times sees the movements and messages of the earlier ones too.
  void build(const HeadTrackingDirectorComponentSettings& settings) {
    director =
        HeadTrackingDirector::create(preferences, clock, std::make_shared<const Settings>(settings), kDevice, live);
  }
  // Frames until the tracker has chosen its target, whose head then has the wanted size.
  void acquire() {
    // Gives up after 20 frames, two simulated seconds. Only the tracker runs here, so the director
    // has sent nothing yet when the target is found.
    for (int i = 0; i < 20 && tracker.getTargetPerson() == nullptr; ++i) frame();
    ASSERT_NE(tracker.getTargetPerson(), nullptr);
    const double height = tracker.getTargetPerson()->getHeadHeight().value();
    // Saving the measured height as the wanted one for both shot sizes leaves the zoom nothing to
    // correct, so the tests can look at pan and tilt alone.
    for (const geometry::ShotSize size : {geometry::ShotSize::WIDE, geometry::ShotSize::CLOSE_UP}) {
      preferences.saveShotSize(size, static_cast<float>(height));
    }
  }
  void frame() {
    // The clock moves first, so the frame carries the new time and the director's next update sees
    // the same time.
    clock.sleep(std::chrono::milliseconds(100));
    tracker.update(tracking::testing::syntheticResult(people), tracking::testing::syntheticFrame(clock.nanoTime()),
                   camera.get());
  }
  // One frame and one director step.
  void step() {
    // The frame has to come first, otherwise the director would judge the poses of the previous
    // step.
    frame();
    director->update(&tracker, &controller);
  }
  void steps(int count) {
    for (int i = 0; i < count; ++i) step();
  }
  // Returns the steady-mode messages since liveFrom in the order sent and skips other kinds of
  // state. The device id is checked on the way.
  std::vector<bool> steadyMessages() const {
    std::vector<bool> enabled;
    const std::vector<live::StateDto> states = live.states();
    for (std::size_t i = liveFrom; i < states.size(); ++i) {
      const live::StateDto& state = states[i];
      if (const auto* steady = std::get_if<live::SteadyModeStateDto>(&state)) {
        EXPECT_EQ(steady->deviceId, kDevice);
        enabled.push_back(steady->enabled);
      }
    }
    return enabled;
  }
  // Needs a target, so it may be called only after acquire() has succeeded.
  double personX() const { return tracker.getTargetPerson()->getTrackingPoint().getX(); }

  using Settings = HeadTrackingDirectorComponentSettings;
  static constexpr std::int64_t kDevice = 12;

  core::MemoryPreferenceStore store;
  core::DisabledAnalyticsService analytics;
  preferences::PreferencesService preferences{store, analytics};
  core::SimulatedStopwatch clock;
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> camera =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  FocusRecordingController controller{camera};
  live::testing::RecordingStateStreamingService live;
  tracking::testing::RecordingFaceRecognitionService faces;
  tracking::testing::RecordingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  tracking::PersonTracker tracker{faces, realPersonCheck, reIds};
  std::vector<SyntheticPerson> people{{.x = 0.6f, .top = 0.1f}};
  // Declared after the services, clock and state recorder it refers to, so it is destroyed before
  // them.
  std::unique_ptr<HeadTrackingDirector> director;
  std::size_t liveFrom = 0;  // the live messages before it are not looked at
};

TEST_F(HeadTrackingDirectorTest, AHeadRightOfTheTargetPansRightAndAStillOneEntersSteadyMode) {
  build(settingsWith(Point(0.5, 0.2)));
  acquire();
  step();
  ASSERT_FALSE(controller.movements().empty());
  const PTZMovement first = controller.movements().back();
  // A head at 0.6 with the target at 0.5 would give a pan of 0.1 / 0.63125 = 0.158, positive
  // because the head is to the right.
  EXPECT_NEAR(first.panSpeed(), (personX() - 0.5) / kAdjust, 1e-6);
  EXPECT_EQ(steadyMessages(), std::vector<bool>{});

  // Aimed at the head itself, the person standing still: steady mode after 0.7 s, announced once.
  director->setConfig(std::make_shared<const Settings>(
      settingsWith(Point(personX(), tracker.getTargetPerson()->getTrackingPoint().getY()))));
  // Twelve steps are 1.2 simulated seconds, comfortably past the 0.7 needed.
  steps(12);
  EXPECT_TRUE(director->isSteady());
  EXPECT_EQ(steadyMessages(), std::vector<bool>{true});
  EXPECT_TRUE(director->isFramingStable(&tracker));
  // The comparison is exact: in steady mode the movement is a true zero, not just a small speed.
  EXPECT_EQ(controller.movements().back(), PTZMovement(0, 0, 0));
}

TEST_F(HeadTrackingDirectorTest, TheRuleOfThirdsKindHoldsAHeadFacingTheCameraOnTheNearerThird) {
  build(settingsWith(Point(0.5, 0.2), true));
  EXPECT_TRUE(director->isKindOf(settingsWith(Point(0.5, 0.2), true)));
  EXPECT_FALSE(director->isKindOf(settingsWith(Point(0.5, 0.2), false)));
  acquire();
  step();
  // At 0.6 the right third (0.67) is nearer: the head is left of it, so the camera turns left.
  EXPECT_NEAR(controller.movements().back().panSpeed(), (personX() - static_cast<double>(0.67f)) / kAdjust, 1e-6);
  // The vertical target is 0.33 although the settings say 0.2, so this kind takes its height from
  // the calculator and not from the settings.
  EXPECT_NEAR(controller.movements().back().tiltSpeed(),
              (static_cast<double>(0.33f) - tracker.getTargetPerson()->getTrackingPoint().getY()) / kAdjust, 1e-6);
}

// Each case enters steady mode afresh and leaves it another way, and the messages must be exactly
// one true followed by one false. A missing or a repeated announcement fails alike.
TEST_F(HeadTrackingDirectorTest, EveryWayOutOfSteadyModeIsAnnounced) {
  struct Case {
    const char* name;
    std::function<void(HeadTrackingDirectorTest&)> leave;
  };
  const Case cases[] = {
      {"request", [](HeadTrackingDirectorTest& t) { t.director->exitSteadyMode(); }},
      {"pause", [](HeadTrackingDirectorTest& t) { t.director->setPaused(true, true); }},
      {"new target",
       [](HeadTrackingDirectorTest& t) {
         t.director->setConfig(std::make_shared<const Settings>(settingsWith(Point(0.2, 0.2))));
       }},
      {"new shot size",
       [](HeadTrackingDirectorTest& t) {
         // Reuses the current target so that the shot size is the one thing that differs; a
         // changed target would end steady mode by itself and hide a failure.
         const Point target = t.director->settings()->target();
         t.director->setConfig(std::make_shared<const Settings>(settingsWith(
             target, false, PanicBehaviorType::DO_NOTHING, false, 0.12, 0.5f, geometry::ShotSize::CLOSE_UP)));
       }},
      {"person moves away",
       [](HeadTrackingDirectorTest& t) {
         // Moves 0.04 per step and at most 0.32 in total, well beyond the steady radius of 0.12,
         // and stops as soon as steady mode has ended.
         for (int i = 0; i < 8 && t.director->isSteady(); ++i) {
           t.people[0].x += 0.04f;
           t.step();
         }
       }},
      {"fallback",
       [](HeadTrackingDirectorTest& t) {
         t.people = {{.x = 0.15f, .top = 0.1f}};  // the target gone, someone else in the picture
         // Three steps are 300 ms, more than the 100 ms after which a missing person counts as
         // unseen.
         t.steps(3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadTrackingDirectorTest& t = *this;
    // Taken before the new director is built, so messages from earlier cases are left out and
    // those of this case are kept.
    t.liveFrom = t.live.states().size();
    t.tracker.reset();
    t.people = {{.x = 0.6f, .top = 0.1f}};
    t.build(settingsWith(Point(0.6, 0.2)));
    t.acquire();
    // The first target was an estimate; this one is the measured position, so the head has no
    // distance left to cover.
    t.director->setConfig(std::make_shared<const Settings>(
        settingsWith(Point(t.personX(), t.tracker.getTargetPerson()->getTrackingPoint().getY()))));
    t.steps(12);
    ASSERT_TRUE(t.director->isSteady());
    c.leave(t);
    EXPECT_FALSE(t.director->isSteady());
    EXPECT_EQ(t.steadyMessages(), (std::vector<bool>{true, false}));
  }
}

TEST_F(HeadTrackingDirectorTest, ANewSensitivityKeepsSteadyModeAndTakesEffect) {
  build(settingsWith(Point(0.6, 0.2)));
  acquire();
  // Both later settings share this point, so the second setConfig sees an unchanged target and has
  // no reason to end steady mode.
  const Point head(personX(), tracker.getTargetPerson()->getTrackingPoint().getY());
  director->setConfig(std::make_shared<const Settings>(settingsWith(head)));
  steps(12);
  ASSERT_TRUE(director->isSteady());
  director->setConfig(
      std::make_shared<const Settings>(settingsWith(head, false, PanicBehaviorType::DO_NOTHING, false, 0.12, 1.0f)));
  EXPECT_TRUE(director->isSteady());
  EXPECT_EQ(director->settings()->sensitivity(), 1.0f);
}

TEST_F(HeadTrackingDirectorTest, StopMovementTrackingStateRecordsAStopAndSendsNothing) {
  build(settingsWith(Point(0.3, 0.2)));
  acquire();
  step();
  const std::size_t sent = controller.movements().size();
  // Makes sure there is a movement to stop, since the zero expected below would otherwise prove
  // nothing.
  ASSERT_NE(director->headTrackerMovement(), PTZMovement(0, 0, 0));
  director->stopMovementTrackingState();
  EXPECT_EQ(director->headTrackerMovement(), PTZMovement(0, 0, 0));
  EXPECT_EQ(controller.movements().size(), sent);
}

TEST_F(HeadTrackingDirectorTest, WithoutATargetItMovesTowardsTheHeadFoundInThePoses) {
  build(settingsWith(Point(0.5, 0.33)));
  // Has to exist before the step whose log lines are looked for.
  devices::testing::LogCapture log;
  step();  // one frame: poses, but no target yet
  ASSERT_EQ(tracker.getTargetPerson(), nullptr);
  // Repeats the director's own search on the same poses, so the expected speeds rest on the very
  // point it used.
  const detection::KeyPoint head = *detection::pose::HeadFind::headFind(*tracker.getLastResult());
  ASSERT_EQ(controller.movements().size(), 1u);
  // (0.5, 0.4) is where the fallback aims; the first smoothed value is the raw movement.
  const double k = 0.64 / kAdjust;
  EXPECT_NEAR(controller.movements()[0].panSpeed(), -(0.5 - head.x()) * k, 1e-9);
  EXPECT_NEAR(controller.movements()[0].tiltSpeed(), (0.4 - head.y()) * k, 1e-9);
  EXPECT_EQ(controller.movements()[0].zoomSpeed(), 0);
  EXPECT_TRUE(log.contains("Head find estimate: KeyPoint{"));
  EXPECT_TRUE(log.contains("Head find movement: PTZMovement[panSpeed="));
  // A fallback that sends a movement counts as handling the step, so the director does not panic.
  EXPECT_FALSE(director->isPanicking());
}

// In both cases the fallback has to refuse, which shows as no movement at all and a panicking
// director.
TEST_F(HeadTrackingDirectorTest, NoFallbackWhenItWouldFightTheOperatorOrTheHomeReturn) {
  struct Case {
    const char* name;
    PanicBehaviorType panic;
    records::TrackingMode mode;
  };
  for (const Case& c : {Case{"return to home", PanicBehaviorType::RETURN_TO_HOME, records::TrackingMode::ALL},
                        Case{"manual tracking", PanicBehaviorType::DO_NOTHING, records::TrackingMode::MANUAL}}) {
    SCOPED_TRACE(c.name);
    tracker.setTrackingMode(c.mode);
    build(settingsWith(Point(0.5, 0.33), false, c.panic));
    step();
    // The controller is shared by both cases, so this also confirms that the earlier case left
    // nothing behind.
    EXPECT_TRUE(controller.movements().empty());
    EXPECT_TRUE(director->isPanicking());
  }
}

// Deselected by hand while the camera pans (in manual mode, where nobody is chosen in its place), the camera gets
// one stop and nothing after it.
TEST_F(HeadTrackingDirectorTest, ADeselectionWhileTheCameraPansSendsOneStop) {
  build(settingsWith(Point(0.5, 0.33)));
  acquire();
  steps(5);
  ASSERT_FALSE(controller.movements().empty());
  // The camera must really be panning, or no stop would be due after the deselection.
  ASSERT_GT(controller.movements().back().panSpeed(), 0.0);
  // Manual mode comes before the deselection, so the tracker has no chance to pick someone new in
  // between.
  tracker.setTrackingMode(records::TrackingMode::MANUAL);
  tracker.setTargetById(-1);
  const auto sent = controller.movements().size();
  // Three simulated seconds, long enough for a stop that is sent repeatedly to show up in the
  // count.
  steps(30);
  ASSERT_EQ(controller.movements().size(), sent + 1);
  EXPECT_EQ(controller.movements().back(), PTZMovement(0, 0, 0));
  EXPECT_FALSE(director->isPanicking());
}

// Goes through three situations in turn: a weak face score, a good score facing the camera, and
// the back turned. The first two ask for plain autofocus, the last for a point.
TEST_F(HeadTrackingDirectorTest, FocusAssistanceFollowsTheFaceScoreAndTheHeadDirection) {
  build(settingsWith(Point(0.6, 0.2), false, PanicBehaviorType::DO_NOTHING, true));
  acquire();
  const auto person = tracker.getTargetPerson();
  // The face box score climbs by 8 % of the gap per frame: still under 0.4 at first.
  ASSERT_LE(static_cast<double>(person->getFace().score()), 0.4);
  int calls = controller.autoFocusCalls();
  step();
  EXPECT_EQ(controller.autoFocusCalls(), calls + 1);
  while (!(static_cast<double>(person->getFace().score()) > 0.4)) frame();
  // Read again so that the next check counts just the single step that follows; the waiting loop
  // ran frames without the director.
  calls = controller.autoFocusCalls();
  step();  // facing the camera
  EXPECT_EQ(controller.autoFocusCalls(), calls + 1);
  EXPECT_TRUE(controller.focusPoints.empty());

  people[0].backTurned = true;  // seen from behind after four frames: focus on the head
  steps(4);
  // Confirms the direction before the focus is judged, so a slow turn of the tracker is not
  // mistaken for a focus failure.
  ASSERT_EQ(person->getHeadDirection(), tracking::HeadDirection::BACKWARD);
  ASSERT_FALSE(controller.focusPoints.empty());
  EXPECT_NEAR(controller.focusPoints.back().getX(), person->getTrackingPoint().getX(), 1e-9);
}

TEST_F(HeadTrackingDirectorTest, FramingStabilityNeedsTheHeadNearItsTargetAndTheCameraStill) {
  build(settingsWith(Point(0.6, 0.2), false, PanicBehaviorType::DO_NOTHING, false, 0));
  // Asked before any frame, when the tracker has no target to judge.
  EXPECT_FALSE(director->isFramingStable(&tracker));  // no target
  acquire();
  const Point head(personX(), tracker.getTargetPerson()->getTrackingPoint().getY());
  // A steady radius of 0 judges within 0.05.
  for (const double dx : {0.04, 0.06}) {
    SCOPED_TRACE(dx);
    director->setConfig(std::make_shared<const Settings>(
        settingsWith(Point(head.getX() + dx, head.getY()), false, PanicBehaviorType::DO_NOTHING, false, 0)));
    // Records zero speeds, so the distance alone decides the result.
    director->stopMovementTrackingState();
    EXPECT_EQ(director->isFramingStable(&tracker), dx < 0.05);
  }
  // The last settings of the loop still apply, so this step makes the camera start towards a
  // target 0.06 away.
  step();  // 0.06 away: the camera moves
  EXPECT_FALSE(director->isFramingStable(&tracker));
}

// Spoils one input after steady mode was reached and keeps stepping, so bad values meet smoothers
// that already hold good ones. Both panic behaviours are run because a lost target takes a
// different path in each.
TEST_F(HeadTrackingDirectorTest, HostileInputsNeverSendOrPublishANonFiniteValue) {
  struct Case {
    const char* name;
    std::function<void(HeadTrackingDirectorTest&)> spoil;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"pose without coordinates", [nan](HeadTrackingDirectorTest& t) { t.people[0].x = static_cast<float>(nan); }},
      {"camera without a position",
       [nan](HeadTrackingDirectorTest& t) { t.camera->setPosition(PTZPosition(nan, nan, nan)); }},
      {"camera without a field of view",
       [](HeadTrackingDirectorTest& t) { t.camera->setPosition(PTZPosition(0.1, 0, 0)); }},
  };
  for (const PanicBehaviorType panic : {PanicBehaviorType::DO_NOTHING, PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The tracker, the people and the camera are restored because the previous case spoiled one
      // of them; the director is built anew further down.
      tracker.reset();
      people = {{.x = 0.6f, .top = 0.1f}};
      camera->setPosition(PTZPosition(0, 0, kFov30));
      build(settingsWith(Point(0.5, 0.2), false, panic).withBorderLimits(geometry::BorderLimits(1, -1, 1, -1)));
      acquire();
      const Point head(personX(), tracker.getTargetPerson()->getTrackingPoint().getY());
      director->setConfig(std::make_shared<const Settings>(
          settingsWith(head, false, panic).withBorderLimits(geometry::BorderLimits(1, -1, 1, -1))));
      steps(12);  // into steady mode
      c.spoil(*this);
      // Three simulated seconds, which gives the reaction to a lost target time to run.
      steps(30);
      // The recordings grow over the whole test, so each pass checks the earlier movements again
      // along with its own.
      for (const PTZMovement& movement : controller.movements()) {
        ASSERT_TRUE(std::isfinite(movement.panSpeed()) && std::isfinite(movement.tiltSpeed()) &&
                    std::isfinite(movement.zoomSpeed()))
            << movement;
      }
      for (const live::StateDto& state : live.states()) {
        if (const auto* brake = std::get_if<live::BorderBrakeStateDto>(&state)) {
          ASSERT_TRUE(std::isfinite(brake->top) && std::isfinite(brake->right) && std::isfinite(brake->bottom) &&
                      std::isfinite(brake->left))
              << brake->toString();
        }
      }
    }
  }
}

// One thread changes settings, leaves steady mode and pauses while the test thread keeps stepping.
// The tracker, the people and the clock are touched by the test thread alone, so the director is
// what the two threads share.
TEST_F(HeadTrackingDirectorTest, CallsFromOtherThreadsDuringUpdatesAreSafe) {
  build(settingsWith(Point(0.5, 0.2)));
  acquire();
  std::atomic<bool> done{false};
  std::thread other([&] {
    // Both settings ask for the point kind, so the same director can take either of them. They
    // differ in target, and each switch therefore ends steady mode as well.
    const auto a = std::make_shared<const Settings>(settingsWith(Point(0.5, 0.2)));
    const auto b = std::make_shared<const Settings>(
        settingsWith(Point(0.4, 0.3), false, PanicBehaviorType::SLOWLY_STOP_AND_ZOOM_OUT));
    for (int i = 0; !done.load(); ++i) {
      director->setConfig(i % 2 == 0 ? a : b);
      director->exitSteadyMode();
      director->setPaused(i % 3 == 0, i % 5 == 0);
      static_cast<void>(director->isSteady());
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 200; ++i) {
    // At steps 25, 75, 125 and 175 the person jumps, first to 0.325 and at last to 0.475, so the
    // head tracker has real work during the calls.
    if (i % 50 == 25) people[0].x = 0.3f + 0.001f * static_cast<float>(i);
    step();
    static_cast<void>(director->isFramingStable(&tracker));
  }
  // Must be set before the join, since the other thread loops until it sees the flag.
  done.store(true);
  other.join();
  // The other thread may have stopped just after pausing, so the pause is lifted before a final
  // step has to get through.
  director->setPaused(false, false);
  step();
  EXPECT_FALSE(controller.movements().empty());
}

}  // namespace
}  // namespace tavo::director
