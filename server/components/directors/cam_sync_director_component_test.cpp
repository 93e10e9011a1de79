/*
 * Drives a cam-sync component on one device through its settings, its enable and the announcements
 * of a second device, then checks feedback, director and the commands recorded by the follower
 * camera. The fixture runs on virtual time, so periodic director work happens only when a test
 * advances the scheduler. The two threaded tests install a fresh component over the fixture's one,
 * on a real clock and thread pool, and must uninstall it before those locals go. A stop,
 * PTZMovement(0, 0, 0), as the last recorded command is the recurring sign of a finished teardown.
 */
#include "components/directors/cam_sync_director_component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "components/device_core.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/person_tracker.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::components {

namespace {

using ptz::PTZMovement;
using namespace std::chrono_literals;

// A person tracker component whose tracker every build reads; it records whether two reads ever ran at once.
class ProbedPersonTrackerComponent final : public devices::testing::FakePersonTrackerComponent {
 public:
  using FakePersonTrackerComponent::FakePersonTrackerComponent;
  std::shared_ptr<tracking::PersonTracker> getPersonTracker() const override {
    // fetch_add returns the count before the increment: the first reader gets 0, one arriving
    // while it is still inside gets 1 and sets the flag. The flag is never cleared, so a single
    // overlap anywhere in the run is enough to fail the test.
    if (inside_.fetch_add(1) != 0) overlapped = true;
    for (int i = 0; i < 200; ++i) std::this_thread::yield();  // stays inside, so a racing read shows
    inside_.fetch_sub(1);
    ++reads;
    return FakePersonTrackerComponent::getPersonTracker();
  }
  mutable std::atomic<bool> overlapped{false};
  // Counts finished reads over the component's whole life, set-up builds included; a test has to
  // compare against a baseline.
  mutable std::atomic<int> reads{0};

 private:
  mutable std::atomic<int> inside_{0};
};

// A leader device with a person tracker and a camera, a follower device with a camera and the cam-sync component,
// on virtual time.
class CamSyncDirectorComponentTest : public ::testing::Test {
 public:
  // The kinds are registered with the factory first, because the installs here and in the helpers
  // create their components by id through it.
  void SetUp() override {
    bench.factory.registerComponent(ComponentId::CONTROLLER_SIMULATED_CROP, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP,
                                                                         bench.log);
    });
    bench.factory.registerComponent(ComponentId::PERSON_TRACKER, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakePersonTrackerComponent>(ComponentId::PERSON_TRACKER, bench.log);
    });
    bench.factory.registerComponent(ComponentId::HORSE_TRACKER, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeComponent>(ComponentId::HORSE_TRACKER, bench.log);
    });
    registerCamSyncDirectorComponent(bench.factory, {bench.registry, scheduler.clock(), scheduler, scheduler});
    // The leader starts 0.3 away from the follower in pan, which gives the director something to
    // correct; the movement test derives its expected speed from this difference.
    leaderState->setPosition(geometry::PTZPosition(0.3, 0, 1.0));
    followerState->setPosition(geometry::PTZPosition(0, 0, 1.0));
    leader = bench.registry.createDevice();
    follower = bench.registry.createDevice();
    follower->installNewDeviceComponent(ComponentId::DIRECTOR_CAM_SYNC, bench.factory);
    sync = follower->getComponent<CamSyncDirectorComponent>(BaseKind::DIRECTOR);
  }
  void TearDown() override {
    // The follower closes first, so its cam-sync component is dealt with while the leader it may
    // be registered on still exists.
    follower->close();
    leader->close();
  }

  // Installs a controller and hands it `camera` before announcing it, so a rebuild set off by the
  // announcement already finds the camera. A null `camera` gives a component that reports RUNNING
  // but has no controller.
  std::shared_ptr<devices::testing::FakeControllerComponent> installCamera(
      Device& device, std::shared_ptr<ptz::StatefulPTZController> camera) {
    device.installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
    auto component = device.getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER);
    component->setController(std::move(camera));
    component->announce({ComponentState::RUNNING, ""});
    return component;
  }
  // Puts the fixture's one PersonTracker into a new component on the leader, then announces
  // `state`. With LOADING the tracker object is present but not yet usable for the director.
  std::shared_ptr<devices::testing::FakePersonTrackerComponent> installTracker(ComponentState state) {
    leader->installNewDeviceComponent(ComponentId::PERSON_TRACKER, bench.factory);
    auto component = leader->getComponent<devices::testing::FakePersonTrackerComponent>(BaseKind::TRACKER);
    component->personTracker = personTracker;
    component->announce({state, ""});
    return component;
  }
  // Replaces the whole settings record; only the parent and the focus flag vary between calls. The
  // 0.5 is the factor the movement test expects between pan difference and pan speed.
  void setParent(std::optional<std::int64_t> parent, bool syncFocus = false) {
    sync->setSettings(CamSyncDirectorComponentSettingsRecord::of(
        director::CamSyncDirectorComponentSettings(parent, 0.0, 0.0, 0.0, 0.5, true, true, 0.2,
                                                   director::CamSyncBoundingBoxVariant::TORSO, 0.13, 0.3, syncFocus)));
  }
  ComponentFeedback feedback() const { return sync->getFeedback(); }
  // Brings up a complete set-up. The enable comes last, when both cameras, the running tracker and
  // the parent are in place, so that call is the one that builds the director.
  void everything() {
    installCamera(*leader, leaderCamera);
    installTracker(ComponentState::RUNNING);
    installCamera(*follower, followerCamera);
    setParent(leader->getId());
    sync->setEnabled(true);
  }

  // Members are destroyed in reverse order: the bench with its registry and the scheduler outlive
  // the devices and `sync`, whose Services refer to them.
  devices::testing::DeviceTestBench bench;
  runtime::VirtualTimeScheduler scheduler;
  std::shared_ptr<ptz::testing::SettablePTZState> leaderState =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  std::shared_ptr<ptz::testing::SettablePTZState> followerState =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  std::shared_ptr<ptz::testing::RecordingPTZController> leaderCamera =
      std::make_shared<ptz::testing::RecordingPTZController>(leaderState);
  std::shared_ptr<ptz::testing::RecordingPTZController> followerCamera =
      std::make_shared<ptz::testing::RecordingPTZController>(followerState);
  // Declared ahead of personTracker, whose initializer uses all three.
  tracking::testing::RecordingFaceRecognitionService faces;
  tracking::testing::RecordingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  std::shared_ptr<tracking::PersonTracker> personTracker =
      std::make_shared<tracking::PersonTracker>(faces, realPersonCheck, reIds);
  std::shared_ptr<Device> leader;
  std::shared_ptr<Device> follower;
  std::shared_ptr<CamSyncDirectorComponent> sync;
};

// Adds one part at a time and expects the error to move on to the next one: parent chosen, parent
// not this device, parent's camera, parent's running person tracker, own camera.
TEST_F(CamSyncDirectorComponentTest, TheFeedbackNamesTheFirstMissingPart) {
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  sync->setEnabled(true);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "No parent device selected"}));
  setParent(follower->getId());
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Parent device cannot be this device"}));
  // Choosing itself as parent is rejected before any registration is made.
  EXPECT_EQ(sync->registeredParentDeviceId(), std::nullopt);
  setParent(leader->getId());
  EXPECT_EQ(sync->registeredParentDeviceId(), leader->getId());
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Parent device has no active PTZ controller"}));
  auto leaderController = installCamera(*leader, nullptr);  // a camera that is not connected
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Parent device has no active PTZ controller"}));
  // No announcement follows this call, yet the next feedback has moved on to the tracker: feedback
  // looks at the current controller, not at the outcome of the last build.
  leaderController->setController(leaderCamera);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Parent device has no active person tracker"}));
  leader->installNewDeviceComponent(ComponentId::HORSE_TRACKER, bench.factory);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Parent device has no active person tracker"}));
  // The horse tracker was installed in the TRACKER role, so that role is emptied before the person
  // tracker takes it.
  leader->uninstallComponent(BaseKind::TRACKER);
  installTracker(ComponentState::LOADING);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "Parent device has no active person tracker"}));
  EXPECT_EQ(sync->camSyncDirector(), nullptr);
  leader->getComponent<devices::testing::FakePersonTrackerComponent>(BaseKind::TRACKER)
      ->announce({ComponentState::RUNNING, ""});
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "This device has no active PTZ controller"}));
  installCamera(*follower, followerCamera);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  // The tracker announcing itself on the parent was enough to build once the follower had a camera.
  ASSERT_NE(sync->camSyncDirector(), nullptr);
  EXPECT_TRUE(sync->isTracking());
  // Lacking focus support is no error: the state stays RUNNING and only the message tells of it.
  setParent(leader->getId(), true);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::RUNNING,
                                           "Focus synchronization is unavailable for one or both cameras"}));
}

TEST_F(CamSyncDirectorComponentTest, TheFollowerMovesAndEveryRebuildStopsItFirst) {
  everything();
  scheduler.advanceBy(200ms);
  ASSERT_FALSE(followerCamera->movements().empty());
  // The follower is 0.3 behind the leader in pan, so the speed is 0.5 * 0.3 = 0.15.
  EXPECT_NEAR(followerCamera->movements().back().panSpeed(), 0.5 * 0.3, 1e-9);

  // Enabling again tears down (one stop) and builds anew.
  auto before = followerCamera->movements().size();
  // `before` is the old size and so the index of the first command recorded from here on; that one
  // must be the stop, ahead of anything the new director sends.
  sync->setEnabled(true);
  EXPECT_EQ(followerCamera->movements()[before], PTZMovement(0, 0, 0));
  // Another component on the leader rebuilds nothing.
  leader->installNewDeviceComponent(ComponentId::HORSE_TRACKER, bench.factory);
  leader->uninstallComponent(BaseKind::TRACKER);
  EXPECT_EQ(sync->camSyncDirector(), nullptr);
  EXPECT_EQ(followerCamera->movements().back(), PTZMovement(0, 0, 0));
}

TEST_F(CamSyncDirectorComponentTest, ANewParentMovesTheRegistrationAndDeletingTheParentClearsIt) {
  everything();
  auto other = bench.registry.createDevice();
  // The new parent has neither camera nor tracker, so the registration moves although no director
  // can be built.
  setParent(other->getId());
  EXPECT_EQ(sync->registeredParentDeviceId(), other->getId());
  EXPECT_EQ(sync->camSyncDirector(), nullptr);
  // The old parent's changes no longer rebuild.
  leader->getComponent<devices::testing::FakePersonTrackerComponent>(BaseKind::TRACKER)
      ->announce({ComponentState::RUNNING, ""});
  EXPECT_EQ(sync->camSyncDirector(), nullptr);

  setParent(leader->getId());
  ASSERT_NE(sync->camSyncDirector(), nullptr);
  bench.registry.withDeviceLock(leader->getId(), [&] { bench.registry.removeDevice(*leader); });
  // Deletion clears the parent in the stored settings too, which is why the feedback becomes "No
  // parent device selected" and not a complaint about a missing controller.
  EXPECT_EQ(sync->settings()->record().parentDeviceId(), std::nullopt);
  EXPECT_EQ(sync->registeredParentDeviceId(), std::nullopt);
  EXPECT_EQ(sync->camSyncDirector(), nullptr);
  EXPECT_EQ(feedback(), (ComponentFeedback{ComponentState::ERROR, "No parent device selected"}));
  EXPECT_EQ(followerCamera->movements().back(), PTZMovement(0, 0, 0));
  // TearDown closes only the fixture's two devices.
  other->close();
}

TEST_F(CamSyncDirectorComponentTest, ActionsPauseTheDirectorOrRunAloneWithoutOne) {
  devices::testing::LogCapture log;
  // With no director to pause, a failed action still has to be observed, and its error ends up in
  // the log.
  sync->pauseForAction(ptz::Completion::failed(std::make_exception_ptr(std::runtime_error("no camera"))));
  EXPECT_TRUE(log.contains("Exception during CamSync block action: no camera"));

  everything();
  // Left unresolved, the promise keeps the action running and the director paused; 300ms of
  // virtual time must then add no command until setValue() ends it.
  runtime::Promise<void> move;
  sync->pauseForAction(ptz::fromFuture(move.future()));
  scheduler.advanceBy(100ms);
  const auto paused = followerCamera->movements().size();
  EXPECT_EQ(followerCamera->movements().back(), PTZMovement(0, 0, 0));
  scheduler.advanceBy(300ms);
  EXPECT_EQ(followerCamera->movements().size(), paused);
  move.setValue();
  scheduler.advanceBy(300ms);
  EXPECT_GT(followerCamera->movements().size(), paused);
}

// The component rebuilt from the test thread and from the parent's tracker announcing on another one, while the
// director's ticks and applies run on real threads; run under ThreadSanitizer. The last command is the stop.
TEST_F(CamSyncDirectorComponentTest, RebuildsFromTwoThreadsWhileTicksRunEndWithTheStop) {
  core::Stopwatch clock;
  runtime::ScheduledThreadPool timer({.name = "camsync-test", .threads = 2});
  sync = std::make_shared<CamSyncDirectorComponent>(
      CamSyncDirectorComponent::Services{bench.registry, clock, timer, timer});
  // Takes the DIRECTOR role over from the component SetUp installed, so everything() below acts on
  // the new one.
  follower->installComponent(BaseKind::DIRECTOR, sync);
  everything();
  auto tracker = leader->getComponent<devices::testing::FakePersonTrackerComponent>(BaseKind::TRACKER);
  std::atomic<bool> done{false};
  std::thread parentSide([&] {
    while (!done.load()) {
      tracker->announce({ComponentState::RUNNING, ""});
      std::this_thread::sleep_for(3ms);
    }
  });
  for (int i = 0; i < 100; ++i) {
    if (i % 2 == 0) {
      sync->setEnabled(true);
    } else {
      // Odd rounds alternate the focus flag: i = 1 sets it, i = 3 clears it, i = 5 sets it again,
      // so consecutive settings differ.
      setParent(leader->getId(), i % 4 == 1);
    }
    static_cast<void>(sync->isTracking());
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
  }
  done.store(true);
  // The announcing thread is joined before the disable, leaving no parent announcement to race
  // with the final teardown.
  parentSide.join();
  sync->setEnabled(false);
  follower->uninstallComponent(BaseKind::DIRECTOR);  // before the clock and the threads it names go
  timer.close();
  ASSERT_FALSE(followerCamera->movements().empty());
  EXPECT_EQ(followerCamera->movements().back(), PTZMovement(0, 0, 0));
}

// Settings changes from two threads while the parent's tracker announces itself from a third, each rebuilding:
// the builds never overlap.
TEST_F(CamSyncDirectorComponentTest, SettingsChangesFromTwoThreadsAndTheParentsAnnouncementsNeverOverlap) {
  core::Stopwatch clock;
  runtime::ScheduledThreadPool timer({.name = "camsync-test", .threads = 2});
  sync = std::make_shared<CamSyncDirectorComponent>(
      CamSyncDirectorComponent::Services{bench.registry, clock, timer, timer});
  follower->installComponent(BaseKind::DIRECTOR, sync);
  // Set up by hand instead of through everything(), because the leader needs the probed tracker in
  // place of the factory's plain one.
  installCamera(*leader, leaderCamera);
  auto tracker = std::make_shared<ProbedPersonTrackerComponent>(ComponentId::PERSON_TRACKER, bench.log);
  tracker->personTracker = personTracker;
  leader->installComponent(BaseKind::TRACKER, tracker);
  tracker->announce({ComponentState::RUNNING, ""});
  installCamera(*follower, followerCamera);
  setParent(leader->getId());
  sync->setEnabled(true);
  ASSERT_NE(sync->camSyncDirector(), nullptr);
  const int readsBefore = tracker->reads;

  // Three threads with 200 triggers each make 600, and at least one tracker read is expected per
  // trigger, so a queued build may be delayed but not dropped or merged.
  constexpr int kChanges = 200;
  std::vector<std::thread> sides;
  for (int e = 0; e < 2; ++e) {
    sides.emplace_back([&] {
      for (int i = 0; i < kChanges; ++i) sync->onSettingsChanged();
    });
  }
  sides.emplace_back([&] {
    for (int i = 0; i < kChanges; ++i) tracker->announce({ComponentState::RUNNING, ""});
  });
  for (auto& side : sides) side.join();

  // Whoever was inside ran the queued builds before returning, so all have run.
  EXPECT_GE(tracker->reads - readsBefore, 3 * kChanges);
  EXPECT_FALSE(tracker->overlapped);
  EXPECT_NE(sync->camSyncDirector(), nullptr);
  sync->setEnabled(false);
  follower->uninstallComponent(BaseKind::DIRECTOR);  // before the clock and the threads it names go
  timer.close();
  EXPECT_EQ(followerCamera->movements().back(), PTZMovement(0, 0, 0));
}

}  // namespace
}  // namespace tavo::components
