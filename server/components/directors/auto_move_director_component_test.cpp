/*
 * Drives the automatic-move director component on a device whose controller component, camera and
 * preset service are fakes, and checks the movements, preset executions, feedback and log lines
 * that result. The first four tests run on virtual time, so nothing ticks until a test advances
 * the scheduler. The last two replace the component with one on a real timer pool, to race builds
 * against ticks and move requests. Throughout, a camera gets its ticks when the controller
 * component announces itself, because the announcement is what makes the director component build.
 */
#include "components/directors/auto_move_director_component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "components/device_core.h"
#include "db/test_support.h"
#include "devices/device.h"
#include "devices/errors.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "presets/testing/fake_preset_service.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::components {

using devices::DirectorPreset;
using devices::IllegalStateError;
using devices::PresetMoveResponse;
using devices::PresetPosition;
namespace {

using geometry::AutoMoveVariant;
using ptz::PTZMovement;
using namespace std::chrono_literals;

// Radians in one degree: the tests give pans in degrees, the positions hold radians.
constexpr double kDegree = 0.017453292519943295;

// A preset with a single position, on `device`, at zero tilt and zoom 1. For example presetAt(2,
// 10) is "P2" with a pan of about 0.1745 on device 5.
DirectorPreset presetAt(std::int64_t id, double panDegrees, std::int64_t device = 5) {
  return {id, "P" + std::to_string(id), {PresetPosition{device, panDegrees * kDegree, 0.0, 1.0}}, {}};
}

// Every id is stored, as a preset of that id.
std::optional<db::PresetEntity> storedPreset(std::int64_t id) {
  db::PresetEntity preset("P" + std::to_string(id));
  // The constructor used here takes just the name, so the id is set through the test access.
  db::EntityTestAccess::setId(preset, id);
  return preset;
}

// A camera whose moves fail while `refusing` is set.
class RefusingPTZController final : public ptz::testing::RecordingPTZController {
 public:
  using RecordingPTZController::RecordingPTZController;
  void setMovement(double pan, double tilt, double zoom) override {
    // Throws before the base records anything, so a refused move never shows up in movements().
    if (refusing.load()) throw std::runtime_error("camera refused");
    RecordingPTZController::setMovement(pan, tilt, zoom);
  }
  // Atomic because the camera is also moved from a timer thread in the test with real threads.
  std::atomic<bool> refusing{false};
};

// Records whether two calls it watches ever ran at once.
struct OverlapProbe {
  void busy() {
    // fetch_add returns the count before the call: a lone caller sees 0, a second one arriving
    // while the first is still inside sees 1 and sets the flag.
    if (inside.fetch_add(1) != 0) overlapped = true;
    for (int i = 0; i < 200; ++i) std::this_thread::yield();  // stays inside, so a racing call shows
    inside.fetch_sub(1);
  }
  std::atomic<int> inside{0};
  // Stays set once raised, so a single overlap among hundreds of calls still fails the test at its
  // end.
  std::atomic<bool> overlapped{false};
};

// A controller component whose camera is read by every build; the probe watches those reads.
class ProbedControllerComponent final : public devices::testing::FakeControllerComponent {
 public:
  ProbedControllerComponent(std::shared_ptr<devices::testing::EventLog> log, OverlapProbe& probe)
      : FakeControllerComponent(ComponentId::CONTROLLER_SIMULATED_CROP, std::move(log)), probe_(probe) {}
  std::shared_ptr<ptz::StatefulPTZController> getController() const override {
    // Probed before the camera is handed out, so the time spent here counts as part of the build
    // that asked.
    probe_.busy();
    return FakeControllerComponent::getController();
  }

 private:
  OverlapProbe& probe_;
};

// A camera every tick asks whether it is busy; the probe watches those calls.
class ProbedPTZController final : public ptz::testing::RecordingPTZController {
 public:
  ProbedPTZController(std::shared_ptr<ptz::PTZState> state, OverlapProbe& probe)
      : RecordingPTZController(std::move(state)), probe_(probe) {}
  bool isBusyWithAction() override {
    probe_.busy();
    // Lets the test prove that ticks really ran; with none, the absence of overlaps would mean
    // nothing.
    ++ticks;
    return RecordingPTZController::isBusyWithAction();
  }
  std::atomic<int> ticks{0};

 private:
  OverlapProbe& probe_;
};

// An automatic-move director component on device 5 with a fake controller component, on virtual time.
class AutoMoveDirectorComponentTest : public ::testing::Test {
 public:
  // Leaves the device with a director component that is disabled and has no controller component
  // beside it; tests add the camera with installController when they want one.
  void SetUp() override {
    state->setPosition(geometry::PTZPosition(0, 0, 1.0));
    bench.factory.registerComponent(ComponentId::CONTROLLER_SIMULATED_CROP, [this]() -> std::shared_ptr<Component> {
      return std::make_shared<devices::testing::FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP,
                                                                         bench.log);
    });
    // The virtual scheduler supplies both the clock and the executor, so measured time and due
    // ticks advance together.
    registerAutoMoveDirectorComponent(bench.factory, {presets, scheduler.clock(), scheduler, storedPreset});
    device = Device::create(5, "Stage", std::nullopt, bench.registry);
    device->installNewDeviceComponent(ComponentId::DIRECTOR_AUTO_MOVE, bench.factory);
    director = device->getComponent<AutoMoveDirectorComponent>(BaseKind::DIRECTOR);
  }
  void TearDown() override { device->close(); }

  // Installs a controller component holding `controller`, which may be null for a component
  // without a camera. The camera is set before the announcement because the build it causes reads
  // the camera; set afterwards, the new director would miss it.
  void installController(std::shared_ptr<ptz::StatefulPTZController> controller) {
    device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, bench.factory);
    auto component = device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER);
    component->setController(std::move(controller));
    component->announce({ComponentState::RUNNING, ""});
  }
  // Varies the variant alone and keeps the other settings fixed. On an enabled component the
  // change also builds a fresh director.
  void setSettings(AutoMoveVariant variant) {
    director->setSettings(AutoMoveDirectorComponentSettingsRecord::of(
        director::AutoMoveDirectorComponentSettings(1.0, variant, 0.1, 0.1, 0.1, 2.0, 20.0, true, 0.1, "")));
  }

  // Order matters: the component keeps references to `scheduler` and `presets`, so `device` and
  // `director` come last and are destroyed first.
  devices::testing::DeviceTestBench bench;
  runtime::VirtualTimeScheduler scheduler;
  presets::testing::FakePresetService presets;
  std::shared_ptr<ptz::testing::SettablePTZState> state =
      std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  std::shared_ptr<RefusingPTZController> camera = std::make_shared<RefusingPTZController>(state);
  std::shared_ptr<Device> device;
  std::shared_ptr<AutoMoveDirectorComponent> director;
};

// Follows one component from off, through the missing controller, to ticking and back to off.
// Asking for a move before the first build throws, since no director exists yet.
TEST_F(AutoMoveDirectorComponentTest, TheTickRunsWhileEnabledWithACameraAndDisablingStopsItOnce) {
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::OFF, ""}));
  EXPECT_THROW(director->triggerRandomAutoMove(), IllegalStateError);
  director->setEnabled(true);
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::ERROR, "Missing controller component"}));
  EXPECT_FALSE(director->isTicking());

  installController(camera);
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  EXPECT_TRUE(director->isTicking());
  director->triggerRandomAutoMove();
  scheduler.advanceBy(100ms);
  ASSERT_EQ(camera->movements().size(), 1u);
  for (double speed :
       {camera->movements()[0].panSpeed(), camera->movements()[0].tiltSpeed(), camera->movements()[0].zoomSpeed()}) {
    // The drift is random, so its size is checked and not its value: each axis may be anything
    // from -0.05 to 0.05.
    EXPECT_LE(std::abs(speed), 0.05);
  }
  devices::testing::LogCapture log;
  director->stopAutoMove();
  EXPECT_TRUE(log.contains("Stopped auto move"));
  scheduler.advanceBy(100ms);
  EXPECT_EQ(camera->movements().back(), PTZMovement(0, 0, 0));

  // Counted after the stop from stopAutoMove, so the one extra movement below comes from
  // disabling. The second disable and a further second of virtual time must add none.
  const auto before = camera->movements().size();
  director->setEnabled(false);
  EXPECT_EQ(camera->movements().size(), before + 1);
  EXPECT_FALSE(director->isTicking());
  director->setEnabled(false);
  scheduler.advanceBy(1s);
  EXPECT_EQ(camera->movements().size(), before + 1);
  // A disabled component still has a director to talk to, without ticks.
  EXPECT_NO_THROW(director->triggerRandomAutoMove());
}

// Walks through the refusals in the order they are tested: an empty list is reported even without
// a controller, then the camera, then the active preset, then whether a preset is within reach.
TEST_F(AutoMoveDirectorComponentTest, APresetMoveIsCheckedInOrder) {
  director->setEnabled(true);
  const std::vector<DirectorPreset> none;
  const std::vector<DirectorPreset> tour{presetAt(1, 0), presetAt(2, 10)};
  EXPECT_EQ(director->triggerPresetMove(none), PresetMoveResponse::NO_AVAILABLE_PRESETS);
  EXPECT_EQ(director->triggerPresetMove(tour), PresetMoveResponse::NO_PTZ_CONTROLLER);
  installController(nullptr);  // no camera connected
  EXPECT_EQ(director->triggerPresetMove(tour), PresetMoveResponse::NO_PTZ_CONTROLLER);
  device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER)
      ->setController(std::make_shared<ptz::testing::RecordingPTZController>());  // a camera without state
  EXPECT_EQ(director->triggerPresetMove(tour), PresetMoveResponse::NO_PTZ_CONTROLLER);

  device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER)->setController(camera);
  EXPECT_EQ(director->triggerPresetMove(tour), PresetMoveResponse::NO_ACTIVE_PRESET);
  presets.hold(5, 1);
  // Preset 1 is active, so it is no target itself, and preset 2 at 40 degrees is too far. In
  // `tour` preset 2 lies 10 degrees away and is accepted.
  EXPECT_EQ(director->triggerPresetMove({presetAt(1, 0), presetAt(2, 40)}), PresetMoveResponse::NO_AVAILABLE_PRESETS);
  EXPECT_EQ(director->triggerPresetMove(tour), PresetMoveResponse::SUCCESSFUL);
  // The controller component announces itself so the tick runs; the move is due at once.
  device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER)
      ->announce({ComponentState::RUNNING, ""});
  // Asked again because the announcement built a fresh director and dropped the request accepted
  // before it. That is why one execution is expected below and not two.
  EXPECT_EQ(director->triggerPresetMove(tour), PresetMoveResponse::SUCCESSFUL);
  scheduler.advanceBy(100ms);
  ASSERT_EQ(presets.executions().size(), 1u);
  EXPECT_EQ(presets.executions()[0].presetId, 2);
}

// The drift waits about a second after the preset: there is no movement at 900 ms and exactly one
// by 1100 ms.
TEST_F(AutoMoveDirectorComponentTest, APresetAppliedOnTheDeviceDrivesTheChosenVariant) {
  setSettings(AutoMoveVariant::RANDOM);
  director->setEnabled(true);
  installController(camera);
  devices::testing::LogCapture log;
  director->onPresetCommandApplied(std::nullopt, PresetPosition{5, 0.0, 0.0, 1.0}, presets.hold(5, 1));
  EXPECT_TRUE(log.contains("Preset command applied: "));
  scheduler.advanceBy(900ms);
  EXPECT_TRUE(camera->movements().empty());
  scheduler.advanceBy(200ms);
  EXPECT_EQ(camera->movements().size(), 1u);
}

// 300 ms leaves room for three ticks, so a single log line shows that the first failure ended
// them.
TEST_F(AutoMoveDirectorComponentTest, AFailingTickShowsAnErrorAndStopsUntilTheNextBuild) {
  director->setEnabled(true);
  installController(camera);
  camera->refusing = true;
  devices::testing::LogCapture log;
  director->triggerRandomAutoMove();
  scheduler.advanceBy(300ms);
  EXPECT_EQ(log.matching("Auto move tick failed for device 5").size(), 1u);
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::ERROR, ""}));
  EXPECT_FALSE(director->isTicking());

  camera->refusing = false;
  // The component is already enabled; enabling it again still builds, which clears the error and
  // restarts the ticks.
  director->setEnabled(true);  // builds again
  EXPECT_EQ(director->getFeedback(), (ComponentFeedback{ComponentState::RUNNING, ""}));
  // The earlier request went with the old director, so the drift has to be asked for anew.
  director->triggerRandomAutoMove();
  scheduler.advanceBy(100ms);
  EXPECT_EQ(camera->movements().size(), 1u);
}

// Builds from the test thread (enable, settings, the camera announcing) while moves are asked for on another
// thread and the 100 ms tick runs on a real one; run under ThreadSanitizer. Disabling leaves the stop last.
TEST_F(AutoMoveDirectorComponentTest, BuildsWhileTicksAndMoveRequestsRunEndWithTheStop) {
  core::Stopwatch clock;
  runtime::ScheduledThreadPool timer({.name = "automove-test", .threads = 1});
  director = std::make_shared<AutoMoveDirectorComponent>(
      AutoMoveDirectorComponent::Services{presets, clock, timer, storedPreset});
  device->installComponent(BaseKind::DIRECTOR, director);
  // Enabled before the thread starts: without a built director triggerRandomAutoMove throws, and
  // an exception leaving a std::thread ends the process.
  director->setEnabled(true);
  installController(camera);
  std::atomic<bool> done{false};
  // Two drift requests, then a stop, over and over. The lambda reads the fixture's `director`
  // pointer itself, so the pointer must not be reassigned before the join.
  std::thread operatorSide([&] {
    for (int i = 0; !done.load(); ++i) {
      if (i % 3 == 2) {
        director->stopAutoMove();
      } else {
        director->triggerRandomAutoMove();
      }
      // The value is of no interest; the call reads the published flag while builds on the other
      // thread write it.
      static_cast<void>(director->isTicking());
      std::this_thread::sleep_for(5ms);
    }
  });
  auto controller = device->getComponent<devices::testing::FakeControllerComponent>(BaseKind::CONTROLLER);
  // Rotates through the three causes of a build: enabling, a settings change and an announcement.
  // With i = 1, 4, 7 the settings alternate between preset transition and random.
  for (int i = 0; i < 40; ++i) {
    switch (i % 3) {
      case 0:
        director->setEnabled(true);
        break;
      case 1:
        setSettings(i % 2 == 0 ? AutoMoveVariant::RANDOM : AutoMoveVariant::PRESET_TRANSITION);
        break;
      default:
        controller->announce({ComponentState::RUNNING, ""});
    }
    // Pauses of 0 to 140 ms, 2.8 s in all, place builds both closer together and further apart
    // than the 100 ms tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * (i % 8)));
  }
  done.store(true);
  // The requests end before the disable, so its stop is the last thing asked of the camera.
  operatorSide.join();
  director->setEnabled(false);
  device->uninstallComponent(BaseKind::DIRECTOR);  // before the clock and the thread it names go
  timer.close();
  ASSERT_FALSE(camera->movements().empty());
  EXPECT_EQ(camera->movements().back(), PTZMovement(0, 0, 0));
}

// Settings changes from two threads while the 100 ms tick runs on a real thread: a build (which reads the
// controller component's camera) and a tick (which asks the camera) never run at once.
TEST_F(AutoMoveDirectorComponentTest, SettingsChangesFromTwoThreadsAndTicksNeverOverlap) {
  core::Stopwatch clock;
  runtime::ScheduledThreadPool timer({.name = "automove-test", .threads = 2});
  director = std::make_shared<AutoMoveDirectorComponent>(
      AutoMoveDirectorComponent::Services{presets, clock, timer, storedPreset});
  device->installComponent(BaseKind::DIRECTOR, director);
  OverlapProbe probe;
  auto probedCamera = std::make_shared<ProbedPTZController>(state, probe);
  auto controller = std::make_shared<ProbedControllerComponent>(bench.log, probe);
  controller->setController(probedCamera);
  device->installComponent(BaseKind::CONTROLLER, controller);
  controller->announce({ComponentState::RUNNING, ""});
  // Must come before the editors start, since onSettingsChanged builds nothing on a disabled
  // component.
  director->setEnabled(true);

  // Every build starts the tick at once, so ticks run between and during the builds.
  constexpr int kChanges = 300;
  std::vector<std::thread> editors;
  for (int e = 0; e < 2; ++e) {
    editors.emplace_back([&] {
      // Called directly, without storing new settings: the build is what matters here, and two
      // editors cause 600 of them.
      for (int i = 0; i < kChanges; ++i) director->onSettingsChanged();
    });
  }
  for (auto& editor : editors) editor.join();
  // The editors may finish before a tick got its turn, so the test waits for one; the 20 s limit
  // turns a tick that never comes into a failure, not a hang.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (probedCamera->ticks.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GT(probedCamera->ticks.load(), 0);
  EXPECT_TRUE(director->isTicking());
  director->setEnabled(false);
  device->uninstallComponent(BaseKind::DIRECTOR);  // before the clock and the thread it names go
  timer.close();
  EXPECT_FALSE(probe.overlapped);
}

}  // namespace
}  // namespace tavo::components
