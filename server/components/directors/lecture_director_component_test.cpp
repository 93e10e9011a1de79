/*
 * Drives the lecture director component through a real device whose tracker, controller, camera
 * and service are fakes. SetUp installs the director alone, so a test can look at it before
 * anything feeds it; installAll() then adds the tracker and controller and enables the director.
 * From there each frame() moves the clock, places the lecturer and publishes a tracker update, and
 * that update steps the director on the calling thread. Results are read back from the component's
 * feedback and settings, the camera's recorded movements and the service's live messages. The last
 * test adds a second thread to check locking.
 */
#include "components/directors/lecture_director_component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "components/device_core.h"
#include "core/json_reader.h"
#include "devices/device.h"
#include "devices/errors.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "director/testing/scripted_lecture_service.h"
#include "director/testing/scripted_lecturer.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::components {

using devices::IllegalStateError;
using devices::LectureDirectorState;
namespace {

using director::lecture::LectureStateKind;
using geometry::PTZPosition;

// View width of the board presets and of the camera at the start. The border test relies on half
// of it, 0.4.
constexpr double kFov = 0.8;

// A recording camera whose widest view the test sets.
class LimitedCamera final : public ptz::testing::RecordingPTZController {
 public:
  using RecordingPTZController::RecordingPTZController;
  // Caps the view only; pan and tilt pass unchanged. With widest at 1e-6, a board asked for at 0.8
  // comes back with a view of 1e-6.
  PTZPosition reachablePosition(double pan, double tilt, double fov) const override {
    return PTZPosition(pan, tilt, std::min(fov, widest.load()));
  }
  // Starts above the widest preset view, 1.2, so the cap has no effect until a test lowers it.
  std::atomic<double> widest{10.0};
};

// A device with a fake person tracker fed by a scripted lecturer, a fake controller over a recording camera and
// the lecture director component over a scripted service (boards 1, 2, 3 from left to right, stage 9).
class LectureDirectorComponentTest : public ::testing::Test {
 public:
  void SetUp() override {
    state->setPosition(PTZPosition(0, 0, kFov));
    // A preset id without an entry here has no position; the ordering test uses 77 for that.
    service.positions = {{1, PTZPosition(-0.3, 0, kFov)},
                         {2, PTZPosition(0.0, 0, kFov)},
                         {3, PTZPosition(0.3, 0, kFov)},
                         {9, PTZPosition(0, 0.1, 1.2)}};
    bench.factory.registerComponent(ComponentId::PERSON_TRACKER, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakePersonTrackerComponent>(ComponentId::PERSON_TRACKER, bench.log);
    });
    bench.factory.registerComponent(ComponentId::CONTROLLER_SIMULATED_CROP, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP,
                                                                         bench.log);
    });
    // The component keeps references to the clock, service and workers, so all three must outlive
    // it.
    registerLectureDirectorComponent(bench.factory, {service.clock, service, workers});
    device = Device::create(5, "Lectern", std::nullopt, bench.registry);
    device->installNewDeviceComponent(ComponentId::DIRECTOR_LECTURE, bench.factory);
    component = device->getComponent<LectureDirectorComponent>(BaseKind::DIRECTOR);
  }
  void TearDown() override { device->close(); }

  // Enables the director last, so in a test that has not enabled it before, the announcements
  // above reach a disabled component and feeding starts with the final call.
  void installAll() {
    device->installNewDeviceComponent(ComponentId::PERSON_TRACKER, bench.factory);
    tracker = device->getComponent<devices::testing::FakePersonTrackerComponent>(BaseKind::TRACKER);
    // Set before enabling and announcing, so whatever reacts to those already finds a person
    // tracker.
    tracker->personTracker = personTracker;
    tracker->setEnabled(true);
    tracker->announce({ComponentState::RUNNING, ""});
    device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
    controller = device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER);
    controller->setController(camera);
    controller->announce({ComponentState::RUNNING, ""});
    component->setEnabled(true);
  }
  // The order matters: the clock moves first, so the lecturer's frame carries the new time, and
  // the frame is made before the publish that steps the director on it.
  void frame() {
    service.clock.sleep(std::chrono::milliseconds(33));
    lecturer.frame(service.clock.nanoTime(), state.get());
    tracker->updates.publish(personTracker);
  }
  // Runs no frame if the state is already reached, and gives up after 600, which is 600 x 33 ms =
  // 19.8 s of the service's clock. The fatal assertion leaves this helper only; the calling test
  // goes on after a failure.
  void untilState(LectureStateKind kind) {
    for (int i = 0; i < 600 && component->lectureDirector()->getStateKind() != kind; ++i) frame();
    ASSERT_EQ(component->lectureDirector()->getStateKind(), kind);
  }
  // The reference points into the record the component holds at that moment. Call this again after
  // a settings change instead of keeping the result.
  const director::LectureDirectorComponentSettings& current() const { return component->settings()->record(); }
  // Starts from default settings, so a call also puts every other setting back to its default.
  void setPresets(std::vector<std::int64_t> boards, std::int64_t stage) {
    component->setSettings(LectureDirectorComponentSettingsRecord::of(
        director::LectureDirectorComponentSettings().withPresetIds(std::move(boards), stage)));
  }
  // Counts movements with all three speeds zero since the camera was made. Compare a count from
  // before an action with one from after it, since earlier steps may have sent stops too.
  std::size_t stops() const {
    std::size_t count = 0;
    for (const ptz::PTZMovement& m : camera->movements()) {
      count += m.panSpeed() == 0 && m.tiltSpeed() == 0 && m.zoomSpeed() == 0 ? 1 : 0;
    }
    return count;
  }

  // Members are destroyed in reverse order, so the bench, service and workers declared here
  // outlive the device and component below that use them.
  devices::testing::DeviceTestBench bench;
  director::testing::ScriptedLectureService service;
  runtime::VirtualTimeScheduler workers;
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> state =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  std::shared_ptr<LimitedCamera> camera = std::make_shared<LimitedCamera>(state);
  // Must stay above personTracker, whose initializer takes the address of this lecturer's tracker.
  director::testing::ScriptedLecturer lecturer;
  // The lecturer's tracker, shared with the fake tracker component (not owned by it).
  std::shared_ptr<tracking::PersonTracker> personTracker{std::shared_ptr<tracking::PersonTracker>(),
                                                         &lecturer.tracker()};
  std::shared_ptr<Device> device;
  std::shared_ptr<LectureDirectorComponent> component;
  std::shared_ptr<devices::testing::FakePersonTrackerComponent> tracker;
  std::shared_ptr<devices::testing::FakeControllerComponent> controller;
};

TEST_F(LectureDirectorComponentTest, FeedbackShowsTheDirectorsStateOnceFed) {
  ASSERT_NE(component->lectureDirector(), nullptr);  // made at install, before anything feeds it
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  EXPECT_EQ(component->lectureState(), std::nullopt);
  setPresets({1, 2, 3}, 9);
  component->setEnabled(true);
  // The controller is missing as well, but the tracker is the one reported.
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing person tracker component"}));
  installAll();
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  // Until a first step has run the feedback has no state name, even though the director is already
  // fed.
  frame();
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, "Stage"}));
  EXPECT_EQ(component->lectureState(), LectureDirectorState::LOST);
  EXPECT_FALSE(component->isTracking());
  lecturer.faceAudience(0.5);
  untilState(LectureStateKind::TRACKING);
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, "Tracking"}));
  EXPECT_EQ(component->lectureState(), LectureDirectorState::TRACKING);
  EXPECT_TRUE(component->isTracking());
  lecturer.turnToBoard(0.5);
  untilState(LectureStateKind::BLACKBOARD);
  frame();
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, "Board 2"}));
  EXPECT_EQ(component->lectureState(), LectureDirectorState::BLACKBOARD);
}

// The director's camera answers where it can go: a board whose picture the camera cannot show holds nobody.
TEST_F(LectureDirectorComponentTest, BoardsAreJudgedWithinTheCamerasLimits) {
  setPresets({1, 2, 3}, 9);
  installAll();
  // Lowered while the director is already fed: the camera reads the value on each question, so no
  // new subscription is needed.
  camera->widest = 1e-6;
  lecturer.faceAudience(0.5);
  untilState(LectureStateKind::TRACKING);
  // Made once tracking is reached, so the message looked for below belongs to the turn to the
  // board.
  devices::testing::LogCapture log;
  lecturer.turnToBoard(0.5);
  for (int i = 0; i < 300 && !log.contains("No blackboard preset out of"); ++i) frame();
  EXPECT_TRUE(log.contains("No blackboard preset out of [1, 2, 3] found"));
  EXPECT_EQ(component->lectureDirector()->getStateKind(), LectureStateKind::TRACKING);
}

TEST_F(LectureDirectorComponentTest, BoardsAreOrderedByPanAndAResetKeepsThePresetChoices) {
  component->setSettings(
      LectureDirectorComponentSettingsRecord::of(director::LectureDirectorComponentSettings()
                                                     .withPresetIds({3, 1, 77, 2}, 9)
                                                     .withBorderLimits(geometry::BorderLimits(0.5, -0.5, 0.3, -0.3))));
  // The pans of 3, 1 and 2 are 0.3, -0.3 and 0.0, which sorts them to 1, 2, 3.
  EXPECT_EQ(current().blackboardPresetIds(), (std::vector<std::int64_t>{1, 2, 3}));  // 77 has no position
  // The director receives the ordered list too, although it is neither enabled nor fed here.
  EXPECT_EQ(component->lectureDirector()->settings()->blackboardPresetIds(), (std::vector<std::int64_t>{1, 2, 3}));
  component->resetSettings();
  EXPECT_EQ(current().blackboardPresetIds(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(current().stagePresetId(), 9);
  EXPECT_EQ(current().borderLimits(), director::LectureDirectorComponentSettings().borderLimits());
  EXPECT_EQ(current().timeSceneChange(), 5.0);
}

// A deleted stage becomes -1, a deleted board drops out while the others keep their order, and an
// unrelated id changes nothing.
TEST_F(LectureDirectorComponentTest, DeletedPresetsLeaveTheSettings) {
  struct Case {
    const char* name;
    std::int64_t deleted;
    std::vector<std::int64_t> boards;
    std::int64_t stage;
  };
  for (const Case& c :
       {Case{"the stage", 9, {1, 2, 3}, -1}, Case{"a board", 2, {1, 3}, 9}, Case{"another preset", 4, {1, 2, 3}, 9}}) {
    SCOPED_TRACE(c.name);
    // Set again in each round, because the previous deletion may have changed the settings.
    setPresets({3, 2, 1}, 9);
    const SettingsPtr before = component->getSettings();
    component->onPresetDeleted(c.deleted);
    EXPECT_EQ(current().blackboardPresetIds(), c.boards);
    EXPECT_EQ(current().stagePresetId(), c.stage);
    if (c.deleted == 4) {
      // Compares pointers, not contents: the very same settings object must still be in place.
      EXPECT_EQ(component->getSettings(), before);  // nothing to store
    }
  }
}

TEST_F(LectureDirectorComponentTest, DisablingKeepsTheDirectorAtTheStageWithBordersHiddenAndOneStop) {
  installAll();
  lecturer.faceAudience(0.6);
  untilState(LectureStateKind::TRACKING);
  const auto director = component->lectureDirector();
  // Taken just before disabling, so the checks below see only what disabling itself sends.
  const std::size_t stopsBefore = stops();
  const std::size_t messagesBefore = service.live.states().size();
  component->setEnabled(false);
  EXPECT_EQ(component->lectureDirector(), director);
  EXPECT_EQ(director->getStateKind(), LectureStateKind::STAGE);
  // Exactly one more: ending the feed and disabling must not each send their own stop.
  EXPECT_EQ(stops(), stopsBefore + 1);
  EXPECT_EQ(camera->movements().back(), ptz::PTZMovement(0, 0, 0));
  const std::vector<live::StateDto> sent = service.live.states();
  ASSERT_GT(sent.size(), messagesBefore);
  // The 5 is the device id given in SetUp. The empty border state must be the last message, or
  // borders would stay visible.
  EXPECT_EQ(sent.back(), live::StateDto(live::BorderBrakeStateDto::empty(5)));
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  // No more steps: frames change nothing.
  const std::size_t movements = camera->movements().size();
  // The tracker still publishes here; the component must no longer act on it.
  frame();
  EXPECT_EQ(camera->movements().size(), movements);
  component->setEnabled(true);
  EXPECT_EQ(component->lectureDirector(), director);
  EXPECT_EQ(director->getStateKind(), LectureStateKind::STAGE);
  // The message is empty again: the state name from before disabling must not survive into the new
  // feed.
  EXPECT_EQ(component->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
}

TEST_F(LectureDirectorComponentTest, SteadyAndAdaptiveExitsOnlyWhileTracking) {
  installAll();
  frame();
  component->exitSteadyMode();  // at the stage: nothing to leave
  component->exitAdaptiveShotSize();
  lecturer.faceAudience(0.5);
  untilState(LectureStateKind::TRACKING);
  // Only messages sent after this point count, since a score of 0.0 could have been sent earlier.
  const std::size_t before = service.live.states().size();
  component->exitAdaptiveShotSize();
  frame();
  bool calm = false;
  const std::vector<live::StateDto> sent = service.live.states();
  for (std::size_t i = before; i < sent.size(); ++i) {
    // Latches: one adaptive shot message with score 0.0 among the new ones is enough, whatever
    // follows it.
    if (const auto* shot = std::get_if<live::AdaptiveShotSizeStateDto>(&sent[i])) calm = calm || shot->score == 0.0;
  }
  EXPECT_TRUE(calm);
}

TEST_F(LectureDirectorComponentTest, LearningABorderNeedsAControllerButNotAnEnabledDirector) {
  EXPECT_THROW(component->learnBorderLimit(geometry::Border::LEFT), IllegalStateError);
  installAll();
  // installAll() enabled the director, so it is disabled again; the controller stays, and that is
  // all learning needs.
  component->setEnabled(false);
  state->setPosition(PTZPosition(-0.2, 0, kFov));
  component->learnBorderLimit(geometry::Border::LEFT);
  // The learned border is the left edge of the current picture, not its centre: -0.2 - 0.8 / 2 =
  // -0.6.
  EXPECT_NEAR(current().borderLimits().leftBorder(), -0.2 - kFov / 2, 1e-9);
  EXPECT_EQ(component->lectureDirector()->settings()->borderLimits(), current().borderLimits());
}

TEST(LectureDirectorSettingsJsonTest, MissingMembersReadAsTheWireFormatWants) {
  const auto empty = LectureDirectorComponent::readSettings(nlohmann::ordered_json::object())->record();
  // A missing stage id reads as 0, unlike the -1 left behind by a deleted stage preset.
  EXPECT_EQ(empty.stagePresetId(), 0);
  EXPECT_TRUE(empty.gestureAnalysis());
  EXPECT_FALSE(empty.continuousBlackboard());
  EXPECT_EQ(empty.wideTrackingShotSize(), 0.07115133106708527);
  EXPECT_EQ(empty.trackingTarget(), geometry::Point(0.5, 0.25));
  EXPECT_EQ(empty.borderLimits(), director::LectureDirectorComponentSettings().borderLimits());
  struct Case {
    const char* json;
    double (director::LectureDirectorComponentSettings::*read)() const;
    double expected;
  };
  using S = director::LectureDirectorComponentSettings;
  // Values out of range are pulled to the nearest limit, not rejected: 0.9 becomes 0.7, and the
  // acceleration is held between 1.0 and 5.0, so 10 gives 5.0 and 0 gives 1.0.
  for (const Case& c : {Case{R"({"wideTrackingShotSize": 0.9})", &S::wideTrackingShotSize, 0.7},
                        Case{R"({"continuousBlackboardAcceleration": 10})", &S::continuousBlackboardAcceleration, 5.0},
                        Case{R"({"continuousBlackboardAcceleration": 0})", &S::continuousBlackboardAcceleration, 1.0},
                        Case{R"({"sensitiveBlackboardArea": 1})", &S::sensitiveBlackboardArea, 0.5},
                        Case{R"({"timeTrackingSwitch": 0.5})", &S::timeTrackingSwitch, 1.0}}) {
    SCOPED_TRACE(c.json);
    const auto read = LectureDirectorComponent::readSettings(core::readOrderedJson(c.json));
    EXPECT_EQ((read->record().*c.read)(), c.expected);
  }
  // Kept out of the table, whose rows take getters returning double. 1000 is cut to 600.
  const auto seconds =
      LectureDirectorComponent::readSettings(core::readOrderedJson(R"({"decreaseTargetHeadHeightSeconds": 1000})"));
  EXPECT_EQ(seconds->record().decreaseTargetHeadHeightSeconds(), 600);
}

// A played preset that changes this component's settings under the device's lock, while another thread holding
// that lock disables and enables it: no step may be waited for there.
TEST_F(LectureDirectorComponentTest, APresetPlayedInsideAStepNeverDeadlocksWithDisabling) {
  installAll();
  std::mutex deviceLock;
  // Runs inside a step, on the thread calling frame(). Storing the settings again makes the
  // component resubscribe from within the very step that feed is running.
  service.onPlay = [&](std::int64_t) {
    std::lock_guard lock(deviceLock);
    component->setSettings(component->getSettings());
  };
  std::atomic<bool> done{false};
  std::thread rest([&] {
    for (int i = 0; i < 200; ++i) {
      // Held across setEnabled() on purpose. If that call waited for the running step while the
      // step waited in onPlay for this lock, neither thread could go on and the test would hang.
      std::lock_guard lock(deviceLock);
      // Begins by disabling at i = 0 and ends enabled at i = 199.
      component->setEnabled(i % 2 == 1);
    }
    done.store(true);
  });
  while (!done.load()) {
    frame();
    // Ends retired feeds between frames, on the thread that runs the steps, so never from inside
    // one.
    workers.runDue();
  }
  rest.join();
  // The other thread may have retired feeds after the loop's last run, so the rest is worked off
  // once it has ended.
  workers.runDue();
  // Without a played preset the two locks never met and the test would have shown nothing.
  EXPECT_FALSE(service.played.empty());
}

}  // namespace
}  // namespace tavo::components
