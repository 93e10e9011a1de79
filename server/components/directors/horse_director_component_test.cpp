/*
 * Runs the horse director component inside a Device whose tracker and controller components are
 * fakes, with a recording camera and a simulated clock. A test installs and enables the parts it
 * wants, then publishes tracked frames; the director reacts to each publication, and the test
 * reads its feedback and the last movement the camera recorded. Tracker, camera state and camera
 * are shared by the fixture and outlive the components installed around them, so a case that
 * follows another on the same fixture has to reset what it depends on. frames() publishes through
 * the fake tracker and therefore needs installTracker() first.
 */
#include "components/directors/horse_director_component.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "components/device_core.h"
#include "core/json_reader.h"
#include "core/simulated_stopwatch.h"
#include "devices/device.h"
#include "devices/errors.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "live/testing/recording_state_streaming_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::components {

using devices::IllegalStateError;
using devices::Patchable;
namespace {

using ptz::PTZMovement;
using Patch = records::HorseTrackingDirectorComponentSettingsPatch;

// An enabled course of two points at tilt 0, from pan -0.5 to pan 0.5. The position SetUp() gives
// the camera, pan 0 and tilt 0, lies midway between them.
const records::HorseCourseSettings kCourse(true, {{-0.5, 0.0}, {0.5, 0.0}}, 0.8);

// A device with a fake horse tracker fed with one horse every 1/30 s of a simulated clock, a fake controller over
// a recording camera, and the horse-tracking director component.
class HorseDirectorComponentTest : public ::testing::Test {
 public:
  // Leaves the director installed but disabled, with neither tracker nor controller, so `tracker`
  // and `controller` stay null until the install helpers run.
  void SetUp() override {
    // A known position from the start: a course alone then raises no warning, and a test that
    // wants one has to take the position away.
    state->setPosition(geometry::PTZPosition(0, 0, 1.0));
    bench.factory.registerComponent(ComponentId::HORSE_TRACKER, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeHorseTrackerComponent>(ComponentId::HORSE_TRACKER, bench.log);
    });
    bench.factory.registerComponent(ComponentId::CONTROLLER_SIMULATED_CROP, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP,
                                                                         bench.log);
    });
    // Services holds references, so the director runs on the fixture's own clock and streaming
    // recorder. Both are declared before `device` and are therefore destroyed after it.
    registerHorseDirectorComponent(bench.factory, {clock, live});
    device = Device::create(6, "Arena", std::nullopt, bench.registry);
    device->installNewDeviceComponent(ComponentId::DIRECTOR_HORSE_TRACKING, bench.factory);
    director = device->getComponent<HorseDirectorComponent>(BaseKind::DIRECTOR);
  }
  void TearDown() override { device->close(); }

  // Both tracker fields get the one object that frames() updates. The enabled flag is set before
  // the announcement, so whoever reacts to it already sees the tracker in its final state.
  void installTracker(bool enabled = true) {
    device->installNewDeviceComponent(ComponentId::HORSE_TRACKER, bench.factory);
    tracker = device->getComponent<devices::testing::FakeHorseTrackerComponent>(BaseKind::TRACKER);
    tracker->horseTracker = horses;
    tracker->tracker = horses;
    tracker->setEnabled(enabled);
    tracker->announce({enabled ? ComponentState::RUNNING : ComponentState::OFF, ""});
  }
  // A disabled controller is given no camera here; FeedbackNamesWhatIsMissing hands it over later
  // and announces again.
  void installController(bool enabled = true) {
    device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
    controller = device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER);
    if (enabled) controller->setController(camera);
    controller->announce({enabled ? ComponentState::RUNNING : ComponentState::OFF, ""});
  }
  // Can be called repeatedly on one fixture: each call installs both components anew and fetches
  // their pointers again, which the loop in TheCameraStopsWhenTheFeedingEnds relies on.
  void installAll() {
    installTracker();
    installController();
    director->setEnabled(true);
  }
  // Frames with the horse at x, each tracked and published.
  void frames(int count, float x = 0.8f) {
    for (int i = 0; i < count; ++i) {
      // Time moves before the frame is made, so no two frames carry the same time. 40 frames make
      // about 1.33 simulated seconds.
      clock.sleep(std::chrono::nanoseconds(33'333'333));
      std::vector<detection::horse::HorseAndRiderPose> poses;
      // With the default x of 0.8 the first box spans 0.7 to 0.9 across and the second 0.75 to
      // 0.85. They overlap vertically between 0.5 and 0.6.
      poses.emplace_back(std::vector<detection::KeyPoint>{},
                         detection::BoundingBox(x - 0.1f, x + 0.1f, 0.5f, 0.8f, 0.95f),
                         detection::BoundingBox(x - 0.05f, x + 0.05f, 0.2f, 0.6f, 0.95f));
      const auto frame = input::makeVideoFrame(cv::Mat(90, 160, CV_8UC3, cv::Scalar(0, 0, 0)), clock.nanoTime());
      // The tracker is updated before it is published, because subscribers get the tracker itself
      // and read its state during the publication. It also receives the camera state, without
      // whose position the horse has no bearing.
      horses->update(detection::horse::HorseEstimatorResult({}, std::move(poses)), *frame, state.get());
      tracker->updates.publish(horses);
    }
  }
  // Patches fresh defaults, not the director's current settings: a second call drops what the
  // first one set.
  void setSettings(const Patch& patch) {
    director->setSettings(HorseTrackingDirectorComponentSettingsRecord::of(
        director::HorseTrackingDirectorComponentSettings().patched(patch)));
  }

  devices::testing::DeviceTestBench bench;
  core::SimulatedStopwatch clock;
  // Drives the camera state only. frames() advances `clock`, not this scheduler.
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> state =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  std::shared_ptr<ptz::testing::RecordingPTZController> camera =
      std::make_shared<ptz::testing::RecordingPTZController>(state);
  live::testing::RecordingStateStreamingService live;
  std::shared_ptr<tracking::HorseTracker> horses = std::make_shared<tracking::HorseTracker>();
  std::shared_ptr<Device> device;
  std::shared_ptr<HorseDirectorComponent> director;
  std::shared_ptr<devices::testing::FakeHorseTrackerComponent> tracker;
  std::shared_ptr<devices::testing::FakeControllerComponent> controller;
};

// Each step mends just the complaint seen before it, which pins the order of the checks: missing
// tracker, missing controller, disabled controller, disabled tracker.
TEST_F(HorseDirectorComponentTest, FeedbackNamesWhatIsMissing) {
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  director->setEnabled(true);
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing person tracker component"}));
  installTracker(false);
  // The tracker is installed but disabled, yet the missing controller is reported first.
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing controller component"}));
  installController(false);
  EXPECT_EQ(director->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR, "Please enable the controller component"}));
  controller->setController(camera);
  controller->announce({ComponentState::RUNNING, ""});
  EXPECT_EQ(director->getFeedback(),
            (ComponentFeedback{ComponentState::ERROR, "Please enable the person tracker component"}));
  // No director exists until the last requirement is met, even though the component is enabled.
  EXPECT_EQ(director->horseTrackingDirector(), nullptr);
  tracker->setEnabled(true);
  tracker->announce({ComponentState::RUNNING, ""});
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  EXPECT_NE(director->horseTrackingDirector(), nullptr);
}

TEST_F(HorseDirectorComponentTest, ACourseWantsACameraThatKnowsWhereItIs) {
  installAll();
  setSettings({.course = kCourse});
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  const ComponentFeedback warning{ComponentState::WARN, HorseDirectorComponent::kCourseWarning};
  struct Case {
    const char* name;
    std::function<void(HorseDirectorComponentTest&)> take;
    std::function<void(HorseDirectorComponentTest&)> give;
  };
  const std::vector<Case> cases = {
      {"no position", [](auto& t) { t.state->setPosition(std::nullopt); },
       [](auto& t) { t.state->setPosition(geometry::PTZPosition(0, 0, 1.0)); }},
      {"no state", [](auto& t) { t.camera->setState(nullptr); }, [](auto& t) { t.camera->setState(t.state); }},
  };
  // No frame is published in this loop, so the warning here has to come and go without a step of
  // the director.
  for (const Case& c : cases) {
    c.take(*this);
    EXPECT_EQ(director->getFeedback(), warning) << c.name;
    c.give(*this);
    EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""})) << c.name;
  }
  // The horse's bearing is unknown while the tracker has no camera position: the strategy says so after a step.
  frames(20);
  // The rest of the test is about a horse that is being followed; without a target the warning
  // below would prove nothing about its bearing.
  ASSERT_TRUE(horses->getTargetHorse());
  // A position is present this time, with 0 as its third value, so the check for a missing
  // position is not what raises the warning; it takes the step run by frames(1).
  state->setPosition(geometry::PTZPosition(0, 0, 0));
  frames(1);
  EXPECT_EQ(director->getFeedback(), warning);
  state->setPosition(geometry::PTZPosition(0, 0, 1.0));
  frames(2);
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
}

TEST_F(HorseDirectorComponentTest, NewSettingsReuseTheDirectorAndTrackingFollowsTheTarget) {
  installAll();
  const auto first = director->horseTrackingDirector();
  EXPECT_FALSE(director->isTracking());
  frames(40);
  EXPECT_TRUE(director->isTracking());
  ASSERT_FALSE(camera->movements().empty());
  // The horse stands at 0.8 while the default target is at 0.5, so the camera has to pan towards
  // positive values to bring it back.
  EXPECT_GT(camera->movements().back().panSpeed(), 0.0);

  setSettings({.sensitivity = 0.8f});
  // The same object with the new value inside it: a settings change must not throw away what the
  // director has learnt from earlier frames.
  EXPECT_EQ(director->horseTrackingDirector(), first);
  EXPECT_FLOAT_EQ(first->horseConfig()->sensitivity(), 0.8f);
  director->exitSteadyMode();  // nothing to leave
  EXPECT_EQ(director->horseTrackingDirector(), first);

  // Disabled and enabled again: a new director.
  director->setEnabled(false);
  director->setEnabled(true);
  EXPECT_NE(director->horseTrackingDirector(), first);
}

TEST_F(HorseDirectorComponentTest, TheCameraStopsWhenTheFeedingEnds) {
  struct Case {
    const char* name;
    std::function<void(HorseDirectorComponentTest&)> end;
  };
  const std::vector<Case> cases = {
      {"disabled", [](auto& t) { t.director->setEnabled(false); }},
      {"tracker removed", [](auto& t) { t.device->uninstallComponent(BaseKind::TRACKER); }},
      {"tracker disabled",
       [](auto& t) {
         t.tracker->setEnabled(false);
         t.tracker->announce({ComponentState::OFF, ""});
       }},
      {"controller removed", [](auto& t) { t.device->uninstallComponent(BaseKind::CONTROLLER); }},
  };
  for (const auto& c : cases) {
    // The tracker outlives the cases; without the reset a case would start with the horse of the
    // one before.
    horses->reset();
    installAll();
    frames(40);
    ASSERT_FALSE(camera->movements().empty()) << c.name;
    // The camera must be moving before the feed ends, or a stop recorded earlier could pass for
    // the one under test.
    ASSERT_NE(camera->movements().back(), PTZMovement(0, 0, 0)) << c.name;
    c.end(*this);
    EXPECT_EQ(camera->movements().back(), PTZMovement(0, 0, 0)) << c.name;
    EXPECT_NE(director->getFeedback().state, ComponentState::RUNNING) << c.name;
    // Needed after the case that uninstalls the controller.
    if (!device->getComponent(BaseKind::CONTROLLER)) installController();
  }
}

TEST_F(HorseDirectorComponentTest, LearnsABorderFromTheCamera) {
  EXPECT_THAT([&] { director->learnBorderLimit(geometry::Border::LEFT); },
              ::testing::ThrowsMessage<IllegalStateError>("No controller"));
  installAll();
  // The view is 0.6 wide around pan 0.2, so its left edge lies at 0.2 - 0.6 / 2 = -0.1, the limit
  // expected below.
  state->setPosition(geometry::PTZPosition(0.2, 0.0, 0.6));
  devices::testing::LogCapture logs;
  director->learnBorderLimit(geometry::Border::LEFT);
  EXPECT_NEAR(director->settings()->record().borderLimits().leftBorder(), -0.1, 1e-9);
  // The learnt limit has to reach the running director too, not just the stored settings.
  EXPECT_NEAR(director->horseTrackingDirector()->horseConfig()->borderLimits().leftBorder(), -0.1, 1e-9);
  EXPECT_TRUE(logs.contains("Updating LEFT border for device " + device->toString() + "; new limits = "));
}

TEST_F(HorseDirectorComponentTest, SettingsClampOnEveryRoadAndPatchesKeepTheRest) {
  auto read = HorseTrackingDirectorComponentSettingsRecord::fromJson(core::readOrderedJson(
      R"({"targetShotSize":0,"adaptivityStrength":-0.5,"sensitivity":3,"useHorseDirectionForRuleOfThirds":true})"));
  // Out-of-range values are pulled to the nearest bound: 0 becomes 0.01, -0.5 becomes 0 and 3
  // becomes 1. Fields left out of the JSON, such as the target and the course, take their
  // defaults.
  EXPECT_EQ(read->record().targetShotSize(), 0.01f);
  EXPECT_EQ(read->record().adaptivityStrength(), 0.0f);
  EXPECT_EQ(read->record().sensitivity(), 1.0f);
  EXPECT_EQ(read->record().target(), geometry::Point(0.5, 0.5));
  EXPECT_FALSE(read->record().course().enabled());
  EXPECT_EQ(director::HorseTrackingDirectorComponentSettings().patched(Patch{.targetShotSize = 2.0f}).targetShotSize(),
            1.0f);

  // Patched through the Patchable interface, with only the course set: the values clamped while
  // reading must survive unchanged.
  const auto patched = std::dynamic_pointer_cast<const HorseTrackingDirectorComponentSettingsRecord>(
      std::dynamic_pointer_cast<const Patchable>(read)->patched(Patch{.course = kCourse}));
  EXPECT_EQ(patched->record().course(), kCourse);
  EXPECT_EQ(patched->record().sensitivity(), 1.0f);
  EXPECT_EQ(patched->record().targetShotSize(), 0.01f);

  // A course no path can be made of is refused with the path's message.
  EXPECT_THAT(
      [] {
        HorseTrackingDirectorComponentSettingsRecord::fromJson(core::readOrderedJson(
            R"({"course":{"enabled":true,"points":[{"pan":1e300,"tilt":0},{"pan":0,"tilt":0}],"adherence":1}})"));
      },
      ::testing::Throws<std::invalid_argument>());
}

}  // namespace
}  // namespace tavo::components
