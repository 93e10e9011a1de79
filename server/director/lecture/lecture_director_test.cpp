/*
 * Checks the lecture director at three levels, all on simulated time. One fixture drives the whole
 * director frame by frame through a real person tracker, plain tests feed the dizziness detector
 * and the adaptive shot size directly, and a second fixture steps single states at exact
 * nanoseconds. Scripted services and a recording camera controller collect the presets, movements
 * and live messages that the assertions read. The state tests probe waits on both sides of their
 * limit, so changing a comparison from greater to greater-or-equal shows up.
 */
#include "director/lecture/lecture_director.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "core/simulated_stopwatch.h"
#include "devices/testing/log_capture.h"
#include "director/lecture/adaptive_shot_size.h"
#include "director/lecture/dizziness_detector.h"
#include "director/testing/scripted_lecture_service.h"
#include "director/testing/scripted_lecturer.h"
#include "geometry/math_utils.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::director::lecture {
namespace {

using geometry::Point;
using geometry::PTZPosition;
using ptz::PTZMovement;

constexpr std::int64_t kSecond = 1'000'000'000;
// An odd number of nanoseconds just under a thirtieth of a second; some tests below depend on both
// properties.
constexpr std::int64_t kFrame = 33'333'333;
constexpr double kFov = 0.8;

using ScriptedService = testing::ScriptedLectureService;

LectureSettings settingsWith(std::vector<std::int64_t> boards, std::int64_t stage = -1) {
  return LectureSettings().withPresetIds(std::move(boards), stage);
}

// A lecturer in front of a camera at pan 0, through a real person tracker at 30 frames a second.
class LectureDirectorTest : public ::testing::Test {
 protected:
  // Boards 1, 2 and 3 stand at rising pan, with board 2 straight ahead of the camera. Preset 9
  // serves as the stage and has a wider field of view.
  LectureDirectorTest() {
    camera->setPosition(PTZPosition(0, 0, kFov));
    service.positions = {{1, PTZPosition(-0.3, 0, kFov)},
                         {2, PTZPosition(0.0, 0, kFov)},
                         {3, PTZPosition(0.3, 0, kFov)},
                         {9, PTZPosition(0, 0.1, 1.2)}};
  }

  // The clock moves first, so the tracker frame and the director's step see the same new time.
  void frame() {
    service.clock.sleep(std::chrono::nanoseconds(kFrame));
    lecturer.frame(service.clock.nanoTime(), camera.get());
    director.update(&lecturer.tracker(), &controller);
  }
  // Frames for about `nanos`.
  void play(std::int64_t nanos) {
    // Rounds up to whole frames: one second gives 31 of them, because 30 frames end 10 ns short of
    // it.
    for (std::int64_t t = 0; t < nanos; t += kFrame) frame();
  }
  // Stops on the first frame that shows the wanted kind. A failed ASSERT_EQ leaves just this
  // helper, and the calling test carries on.
  void untilState(LectureStateKind kind, std::int64_t limit = 30 * kSecond) {
    for (std::int64_t t = 0; t < limit && director.getStateKind() != kind; t += kFrame) frame();
    ASSERT_EQ(director.getStateKind(), kind);
  }

  ScriptedService service;
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> camera =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  ptz::testing::RecordingPTZController controller{camera};
  testing::ScriptedLecturer lecturer;
  // Declared after the service because it keeps a reference to it; the service must outlive the
  // director.
  LectureDirector director{7, std::make_shared<const LectureSettings>(settingsWith({1, 2, 3}, 9)), service};
};

TEST_F(LectureDirectorTest, TheStageIsHeldUntilALecturerAppearsAndIsThenTracked) {
  play(kSecond);
  EXPECT_EQ(director.getStateName(), "Stage");
  ASSERT_FALSE(service.played.empty());
  // The first command played is the stage preset, at the slower of the two approach speeds tested
  // further down.
  EXPECT_EQ(service.played.front(), (std::pair<std::int64_t, double>(9, 0.4)));
  lecturer.faceAudience(0.6);
  untilState(LectureStateKind::TRACKING);
  EXPECT_EQ(director.getStateName(), "Tracking");
  play(kSecond);
  ASSERT_FALSE(controller.movements().empty());
  EXPECT_GT(controller.movements().back().panSpeed(), 0);  // the head right of the middle
}

TEST_F(LectureDirectorTest, StageWithoutAPresetGoesHomeEveryFiveSecondsWhileIdle) {
  // The request is applied ahead of the first state step, so the fixture's stage preset 9 is not
  // played here.
  director.setSettings(std::make_shared<const LectureSettings>(settingsWith({1, 2, 3}, -1)), 0);
  // Eleven rounds of 31 frames make about 11.4 s, enough to pass the 10 s mark but not a fourth
  // return at 15 s.
  for (int second = 0; second < 11; ++second) {
    play(kSecond);
    controller.completeMove();
  }
  EXPECT_EQ(controller.returnsToDefault(), 3);  // at once, after 5 s and after 10 s
  EXPECT_EQ(director.getStateName(), "Stage");
}

TEST_F(LectureDirectorTest, TurningToTheBoardForLongerThanTheSwitchTimeMovesToThatBoard) {
  lecturer.faceAudience(0.5);
  untilState(LectureStateKind::TRACKING);
  lecturer.turnToBoard(lecturer.x());
  // 121 frames, a little over 4 s, stay below the 5 s switch time; the 3 s limit that follows
  // reaches well past it.
  play(4 * kSecond);
  EXPECT_EQ(director.getStateKind(), LectureStateKind::TRACKING);
  untilState(LectureStateKind::BLACKBOARD, 3 * kSecond);
  EXPECT_EQ(director.getStateName(), "Blackboard");  // until its preset was played, on its first step
  // The step that switched did not run the new state. This frame does, which plays preset 2 and
  // takes over its name.
  frame();
  EXPECT_EQ(director.getStateName(), "Board 2");
  EXPECT_EQ(service.played.back().first, 2);
  // Facing the audience again for more than 5 s: back to tracking.
  lecturer.faceAudience(lecturer.x());
  play(4 * kSecond);
  EXPECT_EQ(director.getStateKind(), LectureStateKind::BLACKBOARD);
  untilState(LectureStateKind::TRACKING, 3 * kSecond);
}

TEST_F(LectureDirectorTest, ALecturerWhoLeftOnTheRightTakesTheCameraToTheRightNeighbour) {
  lecturer.turnToBoard(0.5);
  untilState(LectureStateKind::TRACKING);
  untilState(LectureStateKind::BLACKBOARD);
  // Marks preset 2 as reached, so that it is not played again while the lecturer walks.
  service.applied = 2;
  // About 35 frames of one hundredth of the picture each, from the middle to the right edge
  // region.
  while (lecturer.x() < 0.85) {
    lecturer.moveTo(lecturer.x() + 0.01);
    frame();
  }
  play(kSecond);
  lecturer.leave();
  // Capturing starts after the walk, so the message must come from the time without the lecturer.
  devices::testing::LogCapture log;
  play(10 * kSecond);
  EXPECT_TRUE(log.contains("The lecturer went to the right side"));
  // Preset 3 has the next larger pan after preset 2. The kind stays BLACKBOARD across this change,
  // so the played preset is what proves the move.
  EXPECT_EQ(service.played.back().first, 3);
  EXPECT_EQ(director.getStateKind(), LectureStateKind::BLACKBOARD);
}

TEST_F(LectureDirectorTest, APausedDirectorIsFrozen) {
  lecturer.faceAudience(0.6);
  untilState(LectureStateKind::TRACKING);
  const std::size_t sent = controller.movements().size();
  director.setPaused(true, true);
  lecturer.leave();
  // Ten seconds without a lecturer exceed the 5 s after which a running director would give up
  // tracking.
  play(10 * kSecond);
  EXPECT_EQ(controller.movements().size(), sent);
  EXPECT_EQ(director.getStateKind(), LectureStateKind::TRACKING);
}

// Races every request call and two readers against 300 steps. The steps may find the director
// paused for a moment, since each seventh round pauses it and the next call resumes it.
TEST_F(LectureDirectorTest, CallsFromOtherThreadsDuringUpdatesAreSafe) {
  lecturer.faceAudience(0.6);
  std::atomic<bool> done{false};
  std::thread other([&] {
    // Two settings that differ in board 1, so the boards change under the running states while 2
    // and 3 remain.
    const auto a = std::make_shared<const LectureSettings>(settingsWith({1, 2, 3}, 9));
    const auto b = std::make_shared<const LectureSettings>(settingsWith({2, 3}, 9));
    for (int i = 0; !done.load(); ++i) {
      director.setSettings(i % 2 == 0 ? a : b, i);
      director.setPaused(i % 7 == 0, false);
      director.setPaused(false, false);
      director.exitSteadyMode();
      director.exitAdaptiveShotSize();
      static_cast<void>(director.getStateName());
      static_cast<void>(director.getStateKind());
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 300; ++i) {
    // Turning round after 150 frames, 5 s, brings the tracking state's wait for a board under the
    // same load.
    if (i == 150) lecturer.turnToBoard(lecturer.x());
    frame();
  }
  done.store(true);
  // Joined before the fixture members and locals that the thread uses by reference go away.
  other.join();
  EXPECT_NE(director.getStateKind(), LectureStateKind::STAGE);
}

TEST(DizzinessDetectorTest, TheScoreIsTheMeanAbsolutePanPlusTiltOnceTheWindowIsFull) {
  DizzinessDetector detector;
  std::int64_t now = 0;
  // Runs for frames 0 to 54. The last one falls at 1,799,999,982 ns, 18 ns short of 1.8 s, so the
  // score must still be 0.
  for (; now < 1'800'000'000; now += kFrame) {
    // An odd frame length makes the parity of now flip on each frame, so pan swings between 0.2
    // and -0.2. A signed mean would come out near 0; the absolute one stays 0.2.
    detector.push(now, PTZMovement(now % 2 == 0 ? 0.2 : -0.2, 0.1, 0.5));
    EXPECT_EQ(detector.getDizzinessScore(now), 0.0);  // not yet 1.8 s of commands
  }
  for (; now < 3 * kSecond; now += kFrame) detector.push(now, PTZMovement(0.2, -0.1, 0.5));
  // now has already moved one frame past the last command, hence the subtraction. The window still
  // holds commands from both loops, and all have pan 0.2 and tilt 0.1 in absolute value.
  EXPECT_NEAR(detector.getDizzinessScore(now - kFrame), 0.3, 1e-12);  // zoom does not count
}

TEST(AdaptiveShotSizeTest, ARestlessCameraWidensTheShotOnlyAfterTheWaitAndOverFiveSeconds) {
  AdaptiveShotSize adaptive;
  const LectureSettings settings;
  std::int64_t now = kSecond;
  // The remembered settings start as zeros, so they differ from the defaults and the wait for
  // widening starts at this step, at 1 s.
  AdaptiveShotSizeResult result = adaptive.updateAndGet(settings, now);  // the first step resets
  EXPECT_EQ(result.targetHeadHeight, settings.trackingShotSize());
  std::int64_t decidedAt = -1;
  // At most 1800 frames, or 60 s, which leaves room past the 45 s wait.
  for (int i = 0; i < 30 * 60 && decidedAt == -1; ++i) {
    now += kFrame;
    adaptive.detector().push(now, PTZMovement(0.4, 0, 0));
    adaptive.updateAndGet(settings, now);
    if (adaptive.isReduced()) decidedAt = now;
  }
  ASSERT_NE(decidedAt, -1);
  EXPECT_GT(decidedAt - kSecond, 45 * kSecond);
  EXPECT_GT(adaptive.score(), settings.maxDizzinessScore());
  // Halfway through the 5 s blend the height must be the mean of both shots.
  const AdaptiveShotSizeResult half = adaptive.updateAndGet(settings, decidedAt + 5 * kSecond / 2);
  EXPECT_NEAR(half.targetHeadHeight, (settings.trackingShotSize() + settings.wideTrackingShotSize()) / 2, 1e-9);
  // After the blend the wide shot is held, although no further commands were pushed.
  EXPECT_EQ(adaptive.updateAndGet(settings, decidedAt + 6 * kSecond).targetHeadHeight, settings.wideTrackingShotSize());
  adaptive.reset();
  // No blend back: the reset clears the direction, so the normal shot returns at once.
  EXPECT_EQ(adaptive.updateAndGet(settings, decidedAt + 7 * kSecond).targetHeadHeight, settings.trackingShotSize());
  EXPECT_FALSE(adaptive.isReduced());
}

}  // namespace
}  // namespace tavo::director::lecture

namespace tavo::director::lecture {
namespace {

// The states stepped one by one at exact times of the service's clock, the lecturer moved by tracker frames of
// their own 30 fps clock.
class LectureStateTest : public ::testing::Test {
 protected:
  LectureStateTest() {
    camera->setPosition(PTZPosition(0, 0, kFov));
    service.positions = {
        {1, PTZPosition(-0.3, 0, kFov)}, {2, PTZPosition(0.0, 0, kFov)}, {3, PTZPosition(0.3, 0, kFov)}};
    // Brings the service clock to the same 10 s that start stands for, so that stepAt(state, 0)
    // needs no further sleep.
    service.clock.sleep(std::chrono::seconds(10));
  }
  // Tracker frames until the lecturer is the target, standing at x; arms stay as the test set them.
  void showLecturer(float x, bool backTurned) {
    tracker.reset();
    lecturer.x = x;
    lecturer.backTurned = backTurned;
    for (int i = 0; i < 10 || tracker.getTargetPerson() == nullptr; ++i) feed();
  }
  void feed() {
    // This time is separate from the service clock, so showing the lecturer uses up none of a
    // state's waiting time.
    frameNanos += kFrame;
    tracker.update(tracking::testing::syntheticResult({lecturer}), tracking::testing::syntheticFrame(frameNanos),
                   camera.get());
  }
  // One step of `state` at `nanos` after the start of the test's clock.
  std::unique_ptr<LectureState> stepAt(LectureState& state, std::int64_t nanos) {
    service.clock.sleep(std::chrono::nanoseconds(start + nanos - service.clock.nanoTime()));
    return state.update(StateArgs{&tracker, settings, controller, service, 7});
  }

  ScriptedService service;
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> camera =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  ptz::testing::RecordingPTZController controller{camera};
  tracking::testing::RecordingFaceRecognitionService faces;
  tracking::testing::RecordingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  tracking::PersonTracker tracker{faces, realPersonCheck, reIds};
  tracking::testing::SyntheticPerson lecturer{.top = 0.1f};
  std::int64_t frameNanos = 0;
  std::shared_ptr<const LectureSettings> settings = std::make_shared<const LectureSettings>(settingsWith({1, 2, 3}));
  const std::int64_t start = 10 * kSecond;
};

TEST_F(LectureStateTest, TrackingSwitchesToTheBoardOnlyAfterMoreThanTheSwitchTime) {
  showLecturer(0.5f, true);
  TrackingLectureState state;
  EXPECT_EQ(stepAt(state, 0), nullptr);  // looking backward from now on
  EXPECT_EQ(stepAt(state, 5 * kSecond), nullptr);
  // One nanosecond decides: exactly 5 s is not yet long enough.
  const std::unique_ptr<LectureState> next = stepAt(state, 5 * kSecond + 1);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(next->kind(), LectureStateKind::BLACKBOARD);
  EXPECT_EQ(static_cast<BlackboardLectureState&>(*next).presetId(), 2);
}

TEST_F(LectureStateTest, AFailedSwitchNeedsAnotherFullWait) {
  // With board 1 alone and the camera turned to pan 2.0, no picture contains the lecturer, so the
  // first switch must fail.
  settings = std::make_shared<const LectureSettings>(settingsWith({1}));
  camera->setPosition(PTZPosition(2.0, 0, kFov));  // the lecturer far from board 1
  showLecturer(0.5f, true);
  TrackingLectureState state;
  devices::testing::LogCapture log;
  EXPECT_EQ(stepAt(state, 0), nullptr);
  EXPECT_EQ(stepAt(state, 5 * kSecond + 1), nullptr);
  EXPECT_TRUE(log.contains("No blackboard preset out of [1] found for lecturer position PTZPosition[pan="));
  // Each step builds its arguments anew, so the next one already sees all three boards.
  settings = std::make_shared<const LectureSettings>(settingsWith({1, 2, 3}));
  camera->setPosition(PTZPosition(0, 0, kFov));
  EXPECT_EQ(stepAt(state, 5 * kSecond + 2), nullptr);  // the wait begins again here
  EXPECT_EQ(stepAt(state, 10 * kSecond + 2), nullptr);
  // The second wait starts at 5 s + 2 ns, reaches exactly 5 s at 10 s + 2 ns and is exceeded one
  // nanosecond later.
  EXPECT_NE(stepAt(state, 10 * kSecond + 3), nullptr);
}

TEST_F(LectureStateTest, TrackingGivesUpOnlyAfterMoreThanTheSceneChangeTime) {
  // The tracker has been fed no frame, so the wait starts with the first step.
  TrackingLectureState state;
  EXPECT_EQ(stepAt(state, 0), nullptr);  // nobody
  EXPECT_EQ(stepAt(state, 5 * kSecond), nullptr);
  const std::unique_ptr<LectureState> next = stepAt(state, 5 * kSecond + 1);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->kind(), LectureStateKind::STAGE);
  // Every step without the lecturer and the leaving report the calm score at once.
  std::size_t resets = 0;
  for (const live::StateDto& message : service.live.states()) {
    if (const auto* shot = std::get_if<live::AdaptiveShotSizeStateDto>(&message)) {
      EXPECT_EQ(*shot, (live::AdaptiveShotSizeStateDto{7, 0.0, false}));
      ++resets;
    }
  }
  // One report for each of the three steps.
  EXPECT_EQ(resets, 3u);
}

TEST_F(LectureStateTest, ABlackboardGoesToTheSideSeenMoreThanASecondLater) {
  struct Case {
    std::int64_t leftLater;  // last seen on the left this much after the right
    LectureStateKind next;
    std::int64_t preset;  // of the next blackboard
  };
  const Case cases[] = {
      {kSecond, LectureStateKind::STAGE, 0},           // undecided
      {kSecond + 1, LectureStateKind::BLACKBOARD, 1},  // left: the next smaller pan
      {-kSecond - 1, LectureStateKind::BLACKBOARD, 3},
  };
  std::int64_t base = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leftLater);
    // Wide spacing keeps the clock rising from case to case; each case also gets a new state with
    // no memory of sides.
    base += 100 * kSecond;
    BlackboardLectureState state(2);
    // The sign picks which side is shown last and the absolute value is the gap. For 1 s + 1 ns
    // the lecturer is at 0.85 first and at 0.15 afterwards, so the left neighbour, preset 1, wins.
    const bool leftLast = c.leftLater > 0;
    showLecturer(leftLast ? 0.85f : 0.15f, true);
    static_cast<void>(stepAt(state, base));
    showLecturer(leftLast ? 0.15f : 0.85f, true);
    const std::int64_t last = base + std::abs(c.leftLater);
    static_cast<void>(stepAt(state, last));
    tracker.reset();  // gone
    // The wait for the lecturer's return begins at this step, so the decision falls 5 s + 1 ns
    // after it.
    EXPECT_EQ(stepAt(state, last + 1), nullptr);
    const std::unique_ptr<LectureState> next = stepAt(state, last + 1 + 5 * kSecond + 1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->kind(), c.next);
    if (c.next == LectureStateKind::BLACKBOARD) {
      EXPECT_EQ(static_cast<BlackboardLectureState&>(*next).presetId(), c.preset);
    }
  }
}

TEST_F(LectureStateTest, ABlackboardPresetIsPlayedAgainOnlyAfterMoreThanFiveSecondsWhenNotApplied) {
  // A visible lecturer with the back turned gives the state no reason to leave, so the replays can
  // be counted alone.
  showLecturer(0.5f, true);  // writing on the board
  BlackboardLectureState state(2);
  EXPECT_EQ(state.name(), "Blackboard");
  static_cast<void>(stepAt(state, 0));
  EXPECT_EQ(state.name(), "Board 2");
  static_cast<void>(stepAt(state, 5 * kSecond));
  EXPECT_EQ(service.played.size(), 1u);
  // The second play comes at 5 s + 1 ns. At 20 s nearly 15 s more have passed, yet the applied
  // preset is not played a third time.
  static_cast<void>(stepAt(state, 5 * kSecond + 1));
  EXPECT_EQ(service.played.size(), 2u);
  service.applied = 2;
  static_cast<void>(stepAt(state, 20 * kSecond));
  EXPECT_EQ(service.played.size(), 2u);
}

TEST_F(LectureStateTest, TheStageIsApproachedFasterFromOutsideTheTrackingBounds) {
  // Preset 2 doubles as the stage. The camera at pan 0.6 is beyond the 0.5 limit and gets speed
  // 0.8; at 0.1 it gets 0.4.
  settings = std::make_shared<const LectureSettings>(
      settingsWith({1, 2, 3}, 2).withBorderLimits(geometry::BorderLimits(0.5, -0.5, 0.3, -0.3)));
  camera->setPosition(PTZPosition(0.6, 0, kFov));
  LostLectureState outside;
  static_cast<void>(stepAt(outside, 0));
  camera->setPosition(PTZPosition(0.1, 0, kFov));
  // A new state plays its preset on its first step, so the replay wait plays no part one
  // nanosecond later.
  LostLectureState inside;
  static_cast<void>(stepAt(inside, 1));
  EXPECT_EQ(service.played, (std::vector<std::pair<std::int64_t, double>>{{2, 0.8}, {2, 0.4}}));
}

}  // namespace
}  // namespace tavo::director::lecture

namespace tavo::director::lecture {
namespace {

TEST_F(LectureStateTest, TheContinuousBoardPansWhenTheLecturerLeavesTheCentralBand) {
  settings = std::make_shared<const LectureSettings>(settingsWith({1, 2, 3}));
  struct Case {
    float x;
    double cameraPan;
    bool pans;
  };
  // Widened from float to keep its rounding. A plain double would move the expected speed by about
  // 2e-8, beyond the 1e-9 tolerance.
  const double adjust = static_cast<double>(0.63125f);
  std::int64_t at = 0;
  // Either end of the row stops the camera, whichever side the lecturer stands.
  for (const Case& c : {Case{0.6f, 0.0, false}, Case{0.8f, 0.0, true}, Case{0.8f, 0.3, false}, Case{0.2f, 0.0, true},
                        Case{0.2f, -0.3, false}}) {
    SCOPED_TRACE(c.x);
    camera->setPosition(PTZPosition(c.cameraPan, 0, kFov));
    showLecturer(c.x, true);
    ContinuousBlackboardLectureState state;
    at += 10 * kSecond;
    EXPECT_EQ(stepAt(state, at), nullptr);
    // The expectation uses the tracker's own point, which need not equal c.x to the last digit.
    const double x = tracker.getTargetPerson()->getTrackingPoint().getX();
    // The first step takes the wanted speed unsmoothed; at the last preset's pan the camera stops.
    EXPECT_NEAR(controller.movements().back().panSpeed(), c.pans ? (x - 0.5) / adjust : 0.0, 1e-9);
  }
}

TEST_F(LectureStateTest, AContinuousBoardOfOnePresetGoesToTheStage) {
  // Interpolating between boards needs at least two presets, so a single one must end this state
  // on its first step.
  settings = std::make_shared<const LectureSettings>(settingsWith({2}));
  devices::testing::LogCapture log;
  ContinuousBlackboardLectureState state;
  const std::unique_ptr<LectureState> next = stepAt(state, 0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->kind(), LectureStateKind::STAGE);
  EXPECT_TRUE(log.contains("Insufficient number of presets (1)"));
}

TEST_F(LectureStateTest, APointingArmLeadsThePanButKeepsTheLecturerInsideTheBand) {
  const double adjust = static_cast<double>(0.63125f);
  struct Case {
    bool gestures;
    double expected;  // the first step's pan speed
  };
  // At x 0.5 with the right arm out to 0.9 the wanted offset 0.8 x 0.9 + 0.1 - 0.5 = 0.32 stops at x - a = 0.25.
  for (const Case& c : {Case{true, 0.25 / adjust}, Case{false, 0.0}}) {
    SCOPED_TRACE(c.gestures);
    records::LectureDirectorComponentSettingsPatch patch;
    patch.gestureAnalysis = c.gestures;
    patch.sensitiveBlackboardArea = 0.25;
    settings = std::make_shared<const LectureSettings>(settingsWith({1, 2, 3}).patched(patch));
    // Set before showLecturer, which changes the position and the turned back but leaves the arms
    // alone.
    lecturer.rightWristX = 0.9f;
    showLecturer(0.5f, true);
    // Without this check the case with gestures off could pass merely because no extended arm was
    // seen.
    ASSERT_TRUE(tracker.getTargetPerson()->hasRightExtendedWrist());
    ContinuousBlackboardLectureState state;
    // Both cases step at the same clock time; the new state is what makes each a first step.
    EXPECT_EQ(stepAt(state, 0), nullptr);
    EXPECT_NEAR(controller.movements().back().panSpeed(), c.expected, 1e-6);
  }
}

TEST_F(LectureStateTest, ATrackingPhaseHidesTheBrakesAndReportsItsScoreAtMostEveryQuarterSecond) {
  showLecturer(0.5f, false);
  TrackingLectureState state;
  const auto reports = [&] {
    std::size_t count = 0;
    for (const live::StateDto& message : service.live.states()) {
      count += std::holds_alternative<live::AdaptiveShotSizeStateDto>(message) ? 1 : 0;
    }
    return count;
  };
  constexpr std::int64_t kQuarter = kSecond / 4;
  struct Step {
    std::int64_t at;
    std::size_t reports;
  };
  // The interval counts from the last report and includes its end: 250 ms reports again, 375 ms is
  // just 125 ms later and stays silent, 500 ms reports a third time.
  for (const Step& step : {Step{0, 1}, Step{kQuarter / 2, 1}, Step{kQuarter - 1, 1}, Step{kQuarter, 2},
                           Step{kQuarter + kQuarter / 2, 2}, Step{2 * kQuarter, 3}}) {
    EXPECT_EQ(stepAt(state, step.at), nullptr);
    EXPECT_EQ(reports(), step.reports) << step.at;
  }
  const std::vector<live::StateDto> sent = service.live.states();
  const auto brake = std::find_if(sent.begin(), sent.end(), [](const live::StateDto& message) {
    return std::holds_alternative<live::BorderBrakeStateDto>(message);
  });
  ASSERT_NE(brake, sent.end());
  EXPECT_EQ(std::get<live::BorderBrakeStateDto>(*brake), live::BorderBrakeStateDto::empty(7));
  // Any steady-mode message must carry this device's id; the loop does not require that one was
  // sent.
  for (const live::StateDto& message : sent) {
    if (const auto* steady = std::get_if<live::SteadyModeStateDto>(&message)) {
      EXPECT_EQ(steady->deviceId, 7);
    }
  }
}

}  // namespace
}  // namespace tavo::director::lecture
