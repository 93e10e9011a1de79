/*
 * Runs the preset service against fake devices on virtual time and checks what a preset answers,
 * what it sends to the cameras and when it counts as applied. A test builds cameras and a preset,
 * calls execute, and compares the feedback with the moves and gains the fake controllers recorded.
 * Recorded moves do not change a camera's position, so a test reports positions through the
 * camera's state and lets the scheduler run. After that the active preset, the GUI updates, the
 * applied listener and the director are inspected. Reading the recorded updates and calls empties
 * them, so the order of these checks matters. The last tests exercise the feedback and active
 * preset types without the service.
 */
#include "presets/project_preset_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/disabled_analytics_service.h"
#include "core/java_text.h"
#include "core/memory_preference_store.h"
#include "db/test_support.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "live/testing/recording_gui_update_service.h"
#include "presets/director_presets.h"
#include "presets/testing/fake_preset_collaborators.h"
#include "ptz/panasonic/panasonic_values.h"
#include "ptz/simulated/simulated_crop_ptz_controller.h"
#include "ptz/simulated/simulated_crop_ptz_state.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "ptz/visca/client/testing/loopback_block.h"
#include "ptz/visca/zcam/zcam_visca_ptz_controller.h"
#include "runtime/virtual_time_scheduler.h"
#include "testing/fake_visca_camera.h"

namespace tavo::presets {
namespace {

using db::ChangeComponentSettingsCommand;
using db::MoveCameraToPositionPresetCommand;
using db::PresetCommand;
using db::SetCameraGainPresetCommand;
using devices::BaseKind;
using devices::ComponentId;
using devices::testing::FakeAutoMoveDirector;
using devices::testing::FakeControllerComponent;
using devices::testing::FakeHeadTrackingDirector;
using devices::testing::FakeSettings;
using geometry::PTZPosition;
using live::GUIUpdateType;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Call = testing::RecordingAppliedListener::Call;

// A head-tracking director whose tracking the test switches.
class SwitchableTrackingDirector final : public FakeHeadTrackingDirector {
 public:
  using FakeHeadTrackingDirector::FakeHeadTrackingDirector;
  // Starts off. The flag counts at the moment a position update is judged, so a test sets it
  // before the report it should affect.
  std::atomic<bool> tracking{false};
  bool isTracking() const override { return tracking.load(); }
};

// A camera whose control interface fails every absolute move.
class FailingPTZController final : public ptz::testing::RecordingPTZController {
 public:
  // The message may be empty; the feedback then carries the exception's type name instead, as the
  // "silent" camera in the first test shows.
  FailingPTZController(std::shared_ptr<ptz::PTZState> state, std::string message)
      : RecordingPTZController(std::move(state)), message_(std::move(message)) {}
  // Throws out of the call itself instead of returning a failed future, so execute has to catch it
  // around the call. The base class is not reached, so nothing is recorded as a move.
  runtime::Future<void> moveToPosition(double, double, double, double) override { throw std::runtime_error(message_); }

 private:
  std::string message_;
};

// A camera whose first absolute move runs `onFirstMove` before it moves, as a callback that starts a preset would.
class ReenteringPTZController final : public ptz::testing::RecordingPTZController {
 public:
  using RecordingPTZController::RecordingPTZController;
  // Set by a test just before the execution it wants to interrupt. While it is empty the
  // controller behaves like a plain recording one.
  std::function<void()> onFirstMove;
  runtime::Future<void> moveToPosition(double pan, double tilt, double zoom, double speed) override {
    // The callback is taken out before it runs. A preset started by it comes back into this
    // method, finds nothing to run and simply moves; if the callback stayed in place, the calls
    // would nest without end. The inner move is recorded before the outer one.
    if (auto run = std::exchange(onFirstMove, nullptr)) run();
    return RecordingPTZController::moveToPosition(pan, tilt, zoom, speed);
  }
};

// A camera that pans at most 0.2 rad either way.
class ClampingPTZController final : public ptz::testing::RecordingPTZController {
 public:
  using RecordingPTZController::RecordingPTZController;
  // The service compares this answer with what the command asked for to word its feedback. Pan 0.5
  // comes back as 0.2, while tilt and field of view pass unchanged and so are never named.
  PTZPosition reachablePosition(double pan, double tilt, double fov) const override {
    return PTZPosition(std::clamp(pan, -0.2, 0.2), tilt, fov);
  }
};

// A camera held to the limits a Panasonic AW-UE150 on a desk has.
class PanasonicLimitsPTZController final : public ptz::testing::RecordingPTZController {
 public:
  using RecordingPTZController::RecordingPTZController;
  // Uses the real limit calculation of that model and mounting but still records the moves, so the
  // limits are tested without a connection.
  PTZPosition reachablePosition(double pan, double tilt, double fov) const override {
    return ptz::panasonic::reachablePosition(pan, tilt, fov, ptz::panasonic::PanasonicPTZModel::AW_UE150,
                                             ptz::panasonic::InstallPosition::DESKTOP);
  }
};

// A camera with a real camera's limits: pan 0.2 and tilt 0.1 rad either way, no wider than 1.2684826409402612 rad.
class LimitedPTZController final : public ptz::testing::RecordingPTZController {
 public:
  // The default view of a command without a zoom is at least this wide, so on this camera such a
  // command ends here rather than at the default.
  static constexpr double kWidest = 1.2684826409402612;
  using RecordingPTZController::RecordingPTZController;
  PTZPosition reachablePosition(double pan, double tilt, double fov) const override {
    // The axes are limited independently: a wide view does not narrow the pan range. That is the
    // difference from the crop camera below, where the view decides how far pan and tilt can go.
    return PTZPosition(std::clamp(pan, -0.2, 0.2), std::clamp(tilt, -0.1, 0.1), std::clamp(fov, 0.05, kWidest));
  }
};

// A camera held to the crop camera's window over a 16:9 picture: at the widest view it cannot pan or tilt.
class CropLimitsPTZController final : public ptz::testing::RecordingPTZController {
 public:
  using RecordingPTZController::RecordingPTZController;
  // The pan and tilt range depends on the view asked for. At 1.5707963267948966 rad the window
  // fills the picture and stays at the centre, while at about 0.927 rad a pan of 0.1 still fits.
  PTZPosition reachablePosition(double pan, double tilt, double fov) const override {
    return ptz::simulated::SimulatedCropPTZState::reachablePosition(pan, tilt, fov, 16.0 / 9.0);
  }
};

// Takes plain numbers for the three axes, so a command made here sets all of them. Tests that
// leave an axis out build the command in braces with std::nullopt instead. The device id may be
// missing, which is one of the answers tested.
MoveCameraToPositionPresetCommand move(std::optional<std::int64_t> deviceId, double pan, double tilt, double zoom) {
  return {deviceId, pan, tilt, zoom};
}

// The commands are taken by value and moved into the preset, so a test can pass a vector it goes
// on using and build another preset with the same id from it.
db::PresetEntity presetOf(std::int64_t id, std::vector<PresetCommand> commands) {
  db::PresetEntity preset("Preset " + std::to_string(id));
  // Execution throws for a preset without an id, so one is given here as if the preset had been
  // stored.
  db::EntityTestAccess::setId(preset, id);
  for (auto& command : commands) preset.addCommand(std::move(command));
  return preset;
}

// A registry of fake devices on virtual time; cameras are recording controllers over settable states.
class PresetServiceTest : public ::testing::Test {
 protected:
  // Copies share the same device, state and controllers. The ptz field stays the controller made
  // by addCamera: once a test hands another one to the component, this one receives no further
  // moves, and the test has to look at its own.
  struct Camera {
    std::shared_ptr<devices::Device> device;
    std::shared_ptr<FakeControllerComponent> controller;
    std::shared_ptr<ptz::testing::SettablePTZState> state;
    std::shared_ptr<ptz::testing::RecordingPTZController> ptz;
    std::int64_t id() const { return device->getId(); }
  };

  // The factory must know a kind before a device can install it. The head tracking kind always
  // creates the switchable director, which tests without interest in tracking use through its base
  // class; its tracking is off until switched on.
  PresetServiceTest() {
    registerFake<FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP);
    registerFake<SwitchableTrackingDirector>(ComponentId::DIRECTOR_HEAD_TRACKING);
    registerFake<FakeAutoMoveDirector>(ComponentId::DIRECTOR_AUTO_MOVE);
  }

  template <typename Fake>
  void registerFake(ComponentId kind) {
    devices::testing::registerFakeKind<Fake>(bench_.factory, bench_.log, kind);
  }
  // The component is fetched back through the base kind its concrete kind belongs to, such as
  // CONTROLLER or DIRECTOR. Fake must be the type registered for the kind or a base of it.
  // Installing a kind again puts a new component in place of the old one, which the test on
  // repeated presets relies on.
  template <typename Fake>
  std::shared_ptr<Fake> install(devices::Device& device, ComponentId kind) {
    device.installNewDeviceComponent(kind, bench_.factory);
    return device.getComponent<Fake>(devices::getBaseClass(kind));
  }

  // With the default position, a move to pan 0, tilt 0, zoom 1 finds the camera already there. A
  // test that needs a camera under way has to start it or send it elsewhere.
  Camera addCamera(PTZPosition at = PTZPosition(0, 0, 1)) {
    Camera camera;
    camera.device = bench_.registry.createDevice();
    camera.controller = install<FakeControllerComponent>(*camera.device, ComponentId::CONTROLLER_SIMULATED_CROP);
    camera.state = std::make_shared<ptz::testing::SettablePTZState>(time_.clock(), time_);
    camera.state->setPosition(at);
    camera.ptz = std::make_shared<ptz::testing::RecordingPTZController>(camera.state);
    // A device with the component but no controller handed to it answers that the component is not
    // enabled, so a usable camera needs both steps.
    camera.controller->setController(camera.ptz);
    return camera;
  }
  // The camera reports `at`; the update is judged on the worker pool.
  void report(const Camera& camera, PTZPosition at) {
    camera.state->publish(at);
    // The service's workers are this same scheduler, so the update has been judged, with its
    // pushes and listener calls made, by the time report returns.
    time_.runDue();
  }

  // Taking the updates empties the recorder. A second call therefore shows just what was pushed
  // since the first, and a call whose result is ignored serves to drop updates a test does not
  // care about.
  std::vector<GUIUpdateType> pushed() {
    std::vector<GUIUpdateType> types;
    for (const auto& update : gui_.take()) types.push_back(update.type);
    return types;
  }
  // Null when no preset is active on the camera. The pointer returned keeps its preset alive after
  // another one has replaced it in the table, which lets tests check that the earlier preset stays
  // frozen.
  std::shared_ptr<ActivePreset> activeOf(const Camera& camera) {
    auto table = service_.getActivePresets();
    auto found = table->find(camera.id());
    return found == table->end() ? nullptr : found->second;
  }

  // The scheduler is declared first and the service last. The service is built from references to
  // the members above it, so they must exist before it and, as members are destroyed in reverse
  // order, must outlive it.
  runtime::VirtualTimeScheduler time_;
  devices::testing::DeviceTestBench bench_;
  live::testing::RecordingGUIUpdateService gui_;
  testing::FakeLiveSwitcher switcher_;
  testing::FakePresetProject project_;
  testing::RecordingAppliedListener listener_;
  core::MemoryPreferenceStore preferenceStore_;
  core::DisabledAnalyticsService analytics_;
  preferences::PreferencesService preferences_{preferenceStore_, analytics_};
  testing::SweepingPanorama panorama_;
  // Clock, timer and workers are all the virtual scheduler. Follow-up work waits until a test runs
  // due tasks or advances time, which makes states between an execution and its consequences
  // observable.
  ProjectPresetService service_{{.devices = bench_.registry,
                                 .switcher = switcher_,
                                 .guiUpdates = gui_,
                                 .project = project_,
                                 .appliedListener = listener_,
                                 .components = bench_.factory,
                                 .clock = time_.clock(),
                                 .preferences = preferences_,
                                 .panorama = panorama_,
                                 .timer = time_,
                                 .workers = time_}};
};

// Devices are shared by all cases, while each case runs as a preset of its own with a single
// command. The checks after the loop therefore see the sum of what all the cases sent.
TEST_F(PresetServiceTest, EachCommandIsAnsweredByItsFeedback) {
  auto camera = addCamera();
  // Two different kinds of unusable device: this one has no components at all, while the next has
  // a controller component that was never given a controller. Their answers differ.
  auto bare = bench_.registry.createDevice();
  auto disabled = bench_.registry.createDevice();
  install<FakeControllerComponent>(*disabled, ComponentId::CONTROLLER_SIMULATED_CROP);
  auto failing = addCamera();
  failing.controller->setController(std::make_shared<FailingPTZController>(failing.state, "boom"));
  auto silent = addCamera();
  silent.controller->setController(std::make_shared<FailingPTZController>(silent.state, ""));
  auto clamping = addCamera();
  auto clampingPtz = std::make_shared<ClampingPTZController>(clamping.state);
  clamping.controller->setController(clampingPtz);
  install<FakeHeadTrackingDirector>(*camera.device, ComponentId::DIRECTOR_HEAD_TRACKING);
  auto settings = records::ComponentSettingsPatch(records::HeadTrackingDirectorComponentSettingsPatch{});
  // The registry holds just the handful of devices made above, so this id belongs to none of them.
  const std::int64_t unknown = 999;

  struct Case {
    PresetCommand command;
    bool gainControl;
    PresetFeedback expected;
  };
  const std::vector<Case> cases = {
      {move(std::nullopt, 0, 0, 1), false, {false, "Camera ID is null"}},
      {move(unknown, 0, 0, 1), false, {false, "Device 999 not found"}},
      {move(bare->getId(), 0, 0, 1), false, {false, "Camera does not have a controller component"}},
      {move(disabled->getId(), 0, 0, 1), false, {false, "The controller component is not enabled"}},
      {move(camera.id(), 0.1, 0.2, 0.9), false, {true, "Camera moved to position"}},
      {move(failing.id(), 0, 0, 1), false, {false, "Error executing command: boom"}},
      {move(silent.id(), 0, 0, 1), false, {false, "Error executing command: runtime_error"}},
      // Stored before positions were checked: nothing is sent.
      {move(camera.id(), 1e308, 0, 1),
       false,
       {false, "No camera can take this position: pan 1.0E308 is beyond a full turn"}},
      {move(camera.id(), 0, 0, 0), false, {false, "No camera can take this position: zoom 0.0 is not above 0"}},
      // The camera goes as far as it can, and the feedback says where it stops.
      {move(clamping.id(), 0.5, 0.1, 1),
       false,
       {false, "Camera moved to the nearest position it can take: pan 0.2 instead of 0.5"}},
      {move(clamping.id(), -0.2, 0.1, 1), false, {true, "Camera moved to position"}},
      {SetCameraGainPresetCommand{camera.id(), 9.0}, false, {true, "Gain control is disabled"}},
      {SetCameraGainPresetCommand{std::nullopt, 9.0}, true, {false, "Camera ID is null"}},
      {SetCameraGainPresetCommand{unknown, 9.0}, true, {false, "Device 999 not found"}},
      {SetCameraGainPresetCommand{bare->getId(), 9.0}, true, {false, "Camera does not have a controller component"}},
      {SetCameraGainPresetCommand{disabled->getId(), 9.0}, true, {false, "The controller component is not enabled"}},
      {SetCameraGainPresetCommand{camera.id(), 9.0}, true, {true, "Camera gain adjusted"}},
      {SetCameraGainPresetCommand{camera.id(), std::nullopt}, true, {true, "Camera gain adjusted"}},
      {ChangeComponentSettingsCommand{unknown, settings}, false, {false, "Device 999 not found"}},
      {ChangeComponentSettingsCommand{std::nullopt, settings}, false, {false, "Device null not found"}},
      {ChangeComponentSettingsCommand{camera.id(), std::nullopt}, false, {false, "Setting patches are null"}},
      {ChangeComponentSettingsCommand{camera.id(), settings}, false, {true, "Component settings updated"}},
  };
  // A fresh id per case keeps a case from meeting an active preset of the same id left by the one
  // before it.
  std::int64_t id = 1;
  for (const auto& c : cases) {
    // The switch is a stored preference and outlasts a case, so it is set again for each one.
    service_.setGainControl(c.gainControl);
    EXPECT_THAT(service_.execute(presetOf(id++, {c.command})), ElementsAre(c.expected)) << db::toString(c.command);
  }
  // Of the moves addressed to this camera, the two with impossible positions were not sent. The
  // speed of -1 is what an execution without a speed passes on.
  EXPECT_THAT(camera.ptz->moves(), ElementsAre(ptz::testing::RecordingPTZController::MoveRequest{0.1, 0.2, 0.9, -1}));
  // Both moves went out, including the one answered as unsuccessful: a position out of reach is
  // still approached as far as the camera can go.
  EXPECT_EQ(clampingPtz->moves().size(), 2u);
  // A gain command without a value asks the camera for its automatic gain.
  EXPECT_THAT(camera.ptz->gains(), ElementsAre(9.0, std::nullopt));
  // The settings command reached the director's component exactly once: the fake appends a patch
  // to its value, so a second application would show as a second suffix.
  auto director = camera.device->getComponent<FakeHeadTrackingDirector>(BaseKind::DIRECTOR);
  EXPECT_EQ(director->steadyExits(), 1);
  EXPECT_EQ(director->value(), "default+Patch[HEAD_DIRECTOR]");
}

TEST_F(PresetServiceTest, AMoveBeyondAPanasonicCamerasPanRangeSaysWhereTheCameraStops) {
  auto camera = addCamera();
  auto ptz = std::make_shared<PanasonicLimitsPTZController>(camera.state);
  camera.controller->setController(ptz);
  // The view is converted from a zoom position of the same model, so the zoom stays within reach
  // and the pan is the one axis the feedback has to name.
  const double tele = ptz::panasonic::PanasonicZoom::toHorizontalFOV(3000, ptz::panasonic::PanasonicPTZModel::AW_UE150);
  const auto played = service_.execute(presetOf(1, {move(camera.id(), 3.2, 0.1, tele)}));
  ASSERT_EQ(played.size(), 1u);
  EXPECT_FALSE(played[0].successful);
  // The last digits are left open because they depend on how the limit is rounded on its way
  // through the conversion.
  EXPECT_THAT(played[0].message.str(), ::testing::MatchesRegex("Camera moved to the nearest position it can take: "
                                                               "pan 3\\.05432619099[0-9]* instead of 3\\.2"));
  // A position the camera reported plays as a plain move.
  EXPECT_THAT(
      service_.execute(presetOf(2, {move(camera.id(), ptz->reachablePosition(3.2, 0.1, tele).pan(), 0.1, tele)})),
      ElementsAre(PresetFeedback{true, "Camera moved to position"}));
  // Both presets sent their move; the first one's unsuccessful answer did not hold it back.
  EXPECT_EQ(ptz->moves().size(), 2u);
}

// A command is judged on the axes it sets; one it leaves out goes to its default as near as the camera can, and is
// named only where it keeps the set axes from their values.
TEST_F(PresetServiceTest, AMoveIsJudgedOnTheAxesItsCommandSets) {
  // Two cameras are needed because their limits work differently. On this one an axis left out
  // cannot restrict another, while on the crop camera a missing zoom means the full picture, which
  // leaves no room to pan or tilt.
  auto limited = addCamera();
  limited.controller->setController(std::make_shared<LimitedPTZController>(limited.state));
  auto crop = addCamera();
  const auto cropPtz = std::make_shared<CropLimitsPTZController>(crop.state);
  crop.controller->setController(cropPtz);
  const auto none = std::nullopt;
  // The tangent of half this angle is 0.5, against 1 for the full view of 1.5707963267948966 rad.
  // The window is thus half as wide as the picture, and a pan of 0.1 fits.
  const double zoom2 = 2 * std::atan(0.5);
  const std::string nearest = "Camera moved to the nearest position it can take: ";
  // At the whole picture the window stands at the centre, give or take a rounding.
  const std::string cropPan =
      core::formatDouble(cropPtz->reachablePosition(0.1, 0, ProjectPresetService::kDefaultFov).pan());
  const std::string cropTilt =
      core::formatDouble(cropPtz->reachablePosition(0, 0.1, ProjectPresetService::kDefaultFov).tilt());
  struct Case {
    const char* name;
    MoveCameraToPositionPresetCommand command;
    PresetFeedback expected;
  };
  // With "no zoom" the default view is beyond the limited camera, but the command set no zoom, so
  // the answer is successful. "Pan beyond, no zoom" names the pan alone for the same reason. On
  // the crop camera the missing zoom is mentioned because the default view is what pushes the pan
  // from 0.1 back to the centre.
  const Case cases[] = {
      {"no zoom", {limited.id(), 0.1, 0.05, none}, {true, "Camera moved to position"}},
      {"no pan", {limited.id(), none, 0.05, 1.0}, {true, "Camera moved to position"}},
      {"no tilt", {limited.id(), 0.1, none, 1.0}, {true, "Camera moved to position"}},
      {"nothing set", {limited.id(), none, none, none}, {true, "Camera moved to position"}},
      {"pan beyond, no zoom", {limited.id(), 0.5, 0.0, none}, {false, nearest + "pan 0.2 instead of 0.5"}},
      {"tilt beyond, no pan", {limited.id(), none, -0.3, 1.0}, {false, nearest + "tilt -0.1 instead of -0.3"}},
      {"zoom beyond", {limited.id(), 0.0, 0.0, 1.5}, {false, nearest + "zoom 1.2684826409402612 instead of 1.5"}},
      {"every axis beyond",
       {limited.id(), -0.5, 0.3, 1.5},
       {false, nearest + "pan -0.2 instead of -0.5, tilt 0.1 instead of 0.3, zoom 1.2684826409402612 instead of 1.5"}},
      {"crop pan at zoom 2", {crop.id(), 0.1, none, zoom2}, {true, "Camera moved to position"}},
      {"crop pan, no zoom",
       {crop.id(), 0.1, none, none},
       {false,
        nearest + "pan " + cropPan + " instead of 0.1 at zoom 1.5707963267948966, which the command does not set"}},
      {"crop tilt, no zoom",
       {crop.id(), none, 0.1, none},
       {false,
        nearest + "tilt " + cropTilt + " instead of 0.1 at zoom 1.5707963267948966, which the command does not set"}},
      {"crop zoom wider than the picture",
       {crop.id(), none, none, 3.0},
       {false, nearest + "zoom 1.5707963267948966 instead of 3.0"}},
  };
  std::int64_t id = 1;
  for (const auto& c : cases) {
    // The whole feedback is compared, so the order of the axes in the text, pan before tilt before
    // zoom, is fixed here too.
    EXPECT_THAT(service_.execute(presetOf(id++, {c.command})), ElementsAre(c.expected)) << c.name;
  }
}

// A move is applied once its camera stands where it was sent on every axis: an axis the command leaves out still
// travels to its default, and an axis held by the camera's limits arrives at the limit.
TEST_F(PresetServiceTest, APresetIsAppliedOnceItsCamerasStandWhereTheyWereSent) {
  const auto none = std::nullopt;
  const double widest = LimitedPTZController::kWidest;
  struct Case {
    const char* name;
    MoveCameraToPositionPresetCommand command;
    PTZPosition onTheWay;
    PTZPosition arrived;
  };
  // The position on the way already matches on some axes and misses on another. In the first case
  // pan and tilt are right but the zoom is 0.3 instead of about 1.268. In the third the tilt is
  // 0.08 from the centre, which is still too far at a view of 1.0 rad.
  const Case cases[] = {
      {"no zoom: the zoom still travels to the widest view",
       {std::nullopt, 0.1, 0.05, none},
       PTZPosition(0.1, 0.05, 0.3),
       PTZPosition(0.1, 0.05, widest)},
      {"zoom only: the pan still travels to the centre",
       {std::nullopt, none, none, 1.0},
       PTZPosition(0.19, 0, 1.0),
       PTZPosition(0, 0, 1.0)},
      {"no tilt: the tilt still travels to the centre",
       {std::nullopt, 0.1, none, 1.0},
       PTZPosition(0.1, 0.08, 1.0),
       PTZPosition(0.1, 0, 1.0)},
      {"pan beyond the limit", {std::nullopt, 0.5, 0.0, 1.0}, PTZPosition(0.1, 0, 1.0), PTZPosition(0.2, 0, 1.0)},
      {"zoom wider than the camera",
       {std::nullopt, 0.0, -0.3, 3.0},
       PTZPosition(0, -0.1, 0.6),
       PTZPosition(0, -0.1, widest)},
  };
  std::int64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The start lies at one corner of the limits. It is at least 0.2 rad of pan away from the
    // target of every case, so no preset counts as applied before its first report.
    auto limited = addCamera(PTZPosition(-0.2, -0.1, 0.3));
    limited.controller->setController(std::make_shared<LimitedPTZController>(limited.state));
    auto command = c.command;
    // Every case gets a new camera, so the table leaves the device out and the id is filled in
    // here.
    command.deviceId = limited.id();
    service_.execute(presetOf(id++, {command}));
    auto active = activeOf(limited);
    ASSERT_TRUE(active);
    report(limited, c.onTheWay);
    EXPECT_FALSE(active->isApplied());
    EXPECT_EQ(active->toJson()["applied"], false);
    report(limited, c.arrived);
    EXPECT_TRUE(active->isApplied());
    // The counter has already moved on, so the preset just run is id - 1. The single call also
    // proves that the report on the way did not reach the listener.
    EXPECT_THAT(listener_.take(), ElementsAre(Call{id - 1, true}));
  }
}

// The crop camera's window stops at the picture's edge and at its widest view; the preset is applied there.
TEST_F(PresetServiceTest, ACropCameraPresetIsAppliedWhereItsWindowStops) {
  using namespace std::chrono_literals;
  // The frames pass through this object to the crop controller, so it has to live as long as the
  // controller works with it.
  input::PTZSourceModifier modifier;
  auto camera = addCamera();
  // This is the real crop controller, not a recording one. Its position changes by itself as
  // frames are played, so this test does not report any positions.
  auto crop =
      std::make_shared<ptz::simulated::SimulatedCropPTZController>(modifier, std::nullopt, time_, time_.clock());
  camera.controller->setController(crop);
  const cv::Mat picture(360, 640, CV_8UC3, cv::Scalar::all(0));
  // A 30 fps input; the window moves with each frame and its state is copied every 100 ms.
  auto play = [&](std::chrono::milliseconds duration) {
    // A frame is sent first and time follows, so tasks due within the 33 ms see that frame. The
    // duration is rounded up to whole frames: 200 ms plays 7 of them, 2 s plays 61.
    for (auto left = duration; left > 0ms; left -= 33ms) {
      modifier.modify(input::makeVideoFrame(picture, time_.nanoTime()));
      time_.advanceBy(33ms);
    }
  };
  // Frames of 640 by 360 go through before the edge is read from the controller below, so the
  // expected text is taken from a controller that has already seen its picture.
  play(200ms);
  const std::string nearest = "Camera moved to the nearest position it can take: ";
  const std::string edge = core::formatDouble(crop->reachablePosition(3.0, 0, 1.0).pan());
  struct Case {
    MoveCameraToPositionPresetCommand command;
    PresetFeedback expected;
  };
  // The order matters for the check that a preset is not applied at once. The first case leaves
  // the window at the right or left edge with a view of 1.0 rad, so the second, which goes to the
  // centre at the widest view, still has a way to travel.
  const Case cases[] = {
      {move(camera.id(), 3.0, 0, 1.0), {false, nearest + "pan " + edge + " instead of 3.0"}},
      {{camera.id(), std::nullopt, std::nullopt, 3.0}, {false, nearest + "zoom 1.5707963267948966 instead of 3.0"}},
  };
  std::int64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(db::toString(c.command));
    EXPECT_THAT(service_.execute(presetOf(id++, {c.command})), ElementsAre(c.expected));
    auto active = activeOf(camera);
    ASSERT_TRUE(active);
    EXPECT_FALSE(active->isApplied());
    // Two seconds are enough for the window to reach its stop and for the copied state, refreshed
    // every 100 ms, to show it.
    play(2s);
    EXPECT_TRUE(active->isApplied());
  }
  // The device in the fixture still holds the controller when this test's modifier goes out of
  // scope, so the controller is closed while the modifier exists.
  crop->close(false);
}

// A Z CAM over VISCA on loopback, whose tilt stops at -30 degrees and whose tele end is 0.0589744 rad: the preset
// is applied once the camera reports it stands at those limits.
TEST_F(PresetServiceTest, AViscaCameraPresetIsAppliedAtTheCamerasLimits) {
  using namespace std::chrono_literals;
  // Supplies separate loopback addresses: host 1 for the service's socket and host 2 for the
  // camera, so both can use the same port number.
  ptz::visca::testing::LoopbackBlock block;
  ptz::visca::ViscaSocket socket({.bindAddress = block.host(1), .port = 0});
  // Port 0 lets the system choose a free port. It is known once the socket is open, so this must
  // come before the camera is created with socket.port().
  socket.init();
  tavo::testing::FakeViscaCamera fake(
      {.address = block.host(2), .port = socket.port(), .vendorId = 0x0809, .modelId = 0xF57A});
  auto zcam = ptz::visca::zcam::ZCamViscaPTZController::create(
      {.address = {boost::asio::ip::make_address(block.host(2)), ""}, .stateUpdateIntervalMillis = 100},
      {.executor = time_, .socket = socket, .stopwatch = time_.clock()});
  // The controller polls on virtual time; the camera answers in real time.
  auto settle = [&] {
    // One step of 100 ms matches the polling interval, so a query goes out. The real pause gives
    // the camera time to answer, and the final run processes answers that arrived meanwhile.
    // Without that last run an answer would wait for the next round.
    time_.advanceBy(100ms);
    std::this_thread::sleep_for(20ms);
    time_.runDue();
  };
  // The controller's setup is started on the executor it was given rather than straight from the
  // test.
  time_.execute([&] { zcam->setup().subscribe([](const std::monostate&) {}).release(); });
  // Bounded to 20 rounds, which is 2 s of virtual time and at least 400 ms of real time. If the
  // connection never comes up, the assertion below ends the test instead of the loop running
  // forever.
  for (int i = 0; i < 20 && zcam->getState()->getConnectionState() != ptz::ConnectionState::CONNECTED; ++i) settle();
  ASSERT_EQ(zcam->getState()->getConnectionState(), ptz::ConnectionState::CONNECTED);
  auto camera = addCamera();
  camera.controller->setController(zcam);

  // Tilt -1.0 is cut to -0.5235987755982988, which is -30 degrees, and zoom 0.01 to 0.0589744. The
  // pan of 0.1 is within reach and is not named.
  EXPECT_THAT(service_.execute(presetOf(1, {move(camera.id(), 0.1, -1.0, 0.01)})),
              ElementsAre(PresetFeedback{false,
                                         "Camera moved to the nearest position it can take: tilt "
                                         "-0.5235987755982988 instead of -1.0, zoom 0.0589744 instead of 0.01"}));
  auto active = activeOf(camera);
  ASSERT_TRUE(active);
  EXPECT_FALSE(active->isApplied());
  // The arrival depends on real answers, so it is polled for in the same bounded way as the
  // connection.
  for (int i = 0; i < 20 && !active->isApplied(); ++i) settle();
  EXPECT_TRUE(active->isApplied());
  EXPECT_THAT(listener_.take(), ElementsAre(Call{1, true}));

  // Taken apart from the user to the used: the device lets go of the controller, the controller
  // closes, then the camera, and last the socket that the controller sends through.
  camera.controller->setController(nullptr);
  zcam->close();
  fake.close();
  socket.close();
}

// A camera found by an earlier execution is looked up again once the registry changed: removed, it is not found,
// though its device still lives on in whoever holds it.
TEST_F(PresetServiceTest, ARemovedCameraIsNotFoundThoughAnEarlierExecutionFoundIt) {
  auto camera = addCamera();
  // The same preset object is executed twice, so the second answer can differ just because the
  // registry changed in between.
  auto preset = presetOf(1, {move(camera.id(), 0.1, 0, 1)});
  EXPECT_THAT(service_.execute(preset), ElementsAre(PresetFeedback{true, "Camera moved to position"}));

  bench_.registry.removeDevice(*camera.device);
  EXPECT_THAT(service_.execute(preset),
              ElementsAre(PresetFeedback{false, "Device " + std::to_string(camera.id()) + " not found"}));
  // The count is still that of the first execution: nothing was sent to the removed camera
  // although its controller is still alive.
  EXPECT_EQ(camera.ptz->moves().size(), 1u);
}

// A command that throws is turned into feedback for itself, and the loop goes on. The preset,
// however, counts all its commands, and the failed one can never be fulfilled by a later report.
TEST_F(PresetServiceTest, AnErrorLeavesTheOtherCommandsRunningAndThePresetNeverApplied) {
  auto failing = addCamera();
  failing.controller->setController(std::make_shared<FailingPTZController>(failing.state, "boom"));
  // This camera already stands where its command sends it, so the failed command of the other
  // camera is the one thing that can keep the preset from being applied.
  auto camera = addCamera(PTZPosition(0.3, 0.1, 1.0));
  devices::testing::LogCapture log;

  auto feedback = service_.execute(presetOf(1, {move(failing.id(), 0, 0, 1), move(camera.id(), 0.3, 0.1, 1.0)}));
  EXPECT_THAT(feedback, ElementsAre(PresetFeedback{false, "Error executing command: boom"},
                                    PresetFeedback{true, "Camera moved to position"}));
  EXPECT_TRUE(log.contains("Error executing command MoveCameraToPositionPresetCommand[deviceId=" +
                           std::to_string(failing.id())));
  auto active = activeOf(camera);
  EXPECT_FALSE(active->isApplied());
  // A fresh report at the target makes the service judge the arrival again. The result must stay
  // the same, since a good position of one camera cannot make up for the other's error.
  report(camera, PTZPosition(0.3, 0.1, 1.0));
  EXPECT_FALSE(active->isApplied());
  EXPECT_FALSE(active->hasBeenApplied());
}

// A move that was not made (a position no camera can take, stored before positions were checked, or one the
// camera did not send) answers why and keeps its preset from counting as applied: nothing stands where it asked,
// so automatic cutting, the cut block and the directors must not take it as arrived.
TEST_F(PresetServiceTest, AMoveNotMadeKeepsItsPresetFromBeingApplied) {
  using Reason = ptz::MoveNotSentError::Reason;
  // Both cameras start exactly at the position that a successful move in the cases would ask for.
  // If a move that was not made were judged by position alone, the preset would count as applied
  // at once.
  auto camera = addCamera(PTZPosition(0, 0, 1));
  auto refusing = addCamera(PTZPosition(0, 0, 1));
  auto bare = bench_.registry.createDevice();
  auto off = bench_.registry.createDevice();
  install<FakeControllerComponent>(*off, ComponentId::CONTROLLER_SIMULATED_CROP);
  // Its enable failed: no camera control, and the feedback says why.
  auto unreachable = bench_.registry.createDevice();
  install<FakeControllerComponent>(*unreachable, ComponentId::CONTROLLER_SIMULATED_CROP)
      ->announce({devices::ComponentState::ERROR, "Could not connect to the camera: Connection refused"});
  struct Case {
    const char* name;
    MoveCameraToPositionPresetCommand command;
    std::optional<ptz::MoveNotSentError> refusal;
    std::string answer;
  };
  const Case cases[] = {
      {"pan beyond a full turn", move(camera.id(), 1e308, 0, 1), std::nullopt,
       "No camera can take this position: pan 1.0E308 is beyond a full turn"},
      {"zoom 0", move(camera.id(), 0, 0, 0), std::nullopt, "No camera can take this position: zoom 0.0 is not above 0"},
      {"not connected", move(refusing.id(), 0, 0, 1),
       ptz::MoveNotSentError(Reason::kNotConnected, "Camera is not connected"), "Camera is not connected"},
      {"no absolute moves", move(refusing.id(), 0, 0, 1),
       ptz::MoveNotSentError(Reason::kNotSupported, "This camera cannot move to a position"),
       "This camera cannot move to a position"},
      {"no controller", move(bare->getId(), 0, 0, 1), std::nullopt, "Camera does not have a controller component"},
      {"controller off", move(off->getId(), 0, 0, 1), std::nullopt, "The controller component is not enabled"},
      {"enable failed", move(unreachable->getId(), 0, 0, 1), std::nullopt,
       "Could not connect to the camera: Connection refused"},
  };
  std::int64_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no refusal given, moves are let through again, so a refusal does not carry over from
    // one case to the next.
    refusing.ptz->refuseMoves(c.refusal);
    // The camera already stands where a made move would have sent it.
    EXPECT_THAT(service_.execute(presetOf(id++, {c.command})), ElementsAre(PresetFeedback{false, c.answer}));
    auto table = service_.getActivePresets();
    // A failed move still makes its preset the active one of the device, even of one without a
    // controller. This differs from a preset refused because its camera is live, which leaves no
    // entry. All commands in the table carry a device id, so it can be read directly.
    auto found = table->find(*c.command.deviceId);
    ASSERT_NE(found, table->end());
    auto active = found->second;
    ASSERT_TRUE(active);
    EXPECT_FALSE(active->isApplied());
    EXPECT_FALSE(active->hasBeenApplied());
    EXPECT_EQ(active->toJson()["applied"], false);
  }
  // The two impossible positions never reached the controller, and no case led to a listener call.
  EXPECT_THAT(camera.ptz->moves(), IsEmpty());
  EXPECT_THAT(listener_.take(), IsEmpty());
  // A refused move must not leave the controller marked as busy, or whoever waits for the end of
  // its action would wait for a move that never began.
  EXPECT_EQ(refusing.ptz->isBusyWithAction(), false);
}

// The camera's own wait for its arrival ends the cut block's wait: a move it gives up on short of its position
// is said once; one that arrived, or that the next preset replaced, is not.
TEST_F(PresetServiceTest, AMoveGivenUpShortOfItsPositionIsSaidOnce) {
  devices::testing::LogCapture log;
  auto camera = addCamera(PTZPosition(0, 0, 1));
  const auto givenUp = "Device " + std::to_string(camera.id()) + " gave up moving to pan 0.5, tilt 0.0, zoom 1.0 of " +
                       "preset 1 without arriving: it is no longer waited for, and cuts to it go through";
  service_.execute(presetOf(1, {move(camera.id(), 0.5, 0, 1)}));
  // The camera stops at pan 0.3, which is 0.2 short of its target at a view of 1.0 rad. When the
  // controller then ends the move, that distance is too large to count as an arrival, and the line
  // is written.
  report(camera, PTZPosition(0.3, 0, 1));
  camera.ptz->completeMove();
  EXPECT_THAT(log.matching("gave up moving"), ElementsAre(::testing::HasSubstr(givenUp)));

  // The camera has stood at 0.3 since the report above, so this move ends exactly where it was
  // sent and adds no line.
  service_.execute(presetOf(2, {move(camera.id(), 0.3, 0, 1)}));
  camera.ptz->completeMove();
  service_.execute(presetOf(3, {move(camera.id(), 0.1, 0, 1)}));
  // This preset replaces number 3 while its move is still open, so the count below must remain at
  // the one line from preset 1.
  service_.execute(presetOf(4, {move(camera.id(), 0.2, 0, 1)}));
  EXPECT_EQ(log.matching("gave up moving").size(), 1u);
}

// The missing id is found before anything is announced, so no update is pushed. A preset with an
// id but no commands runs normally: no feedback, one update, and no entry in the table because it
// names no device.
TEST_F(PresetServiceTest, ExecutionWithoutIdFailsAndAnEmptyPresetStillNotifies) {
  db::PresetEntity unstored("New");
  // The inner handler checks the text and throws the same exception on, so that the outer macro
  // can check its type. Swallowing it there would make the outer check fail.
  EXPECT_THROW(
      {
        try {
          service_.execute(unstored);
        } catch (const std::invalid_argument& error) {
          EXPECT_STREQ(error.what(), "Preset ID is null");
          throw;
        }
      },
      std::invalid_argument);
  EXPECT_THAT(pushed(), IsEmpty());

  EXPECT_THAT(service_.execute(presetOf(1, {})), IsEmpty());
  EXPECT_THAT(pushed(), ElementsAre(GUIUpdateType::ACTIVE_PRESET_UPDATED));
  EXPECT_TRUE(service_.getActivePresets()->empty());
}

TEST_F(PresetServiceTest, ALiveCameraRefusesThePresetAsAWholeUnlessForced) {
  auto live = addCamera();
  auto other = addCamera();
  project_.setSwitcherInput(live.id(), "CAM1");
  project_.setSwitcherInput(other.id(), "CAM2");
  switcher_.connect({"CAM1"});
  // Needed for the last command: with gain control off it would be answered as disabled, whether
  // or not the camera is live.
  service_.setGainControl(true);
  // The camera that is not live comes first. If commands were judged one after another, its answer
  // would appear in the feedback before the refusal.
  auto preset =
      presetOf(1, {move(other.id(), 0, 0, 1), move(live.id(), 0.5, 0, 1), SetCameraGainPresetCommand{live.id(), 6.0}});
  devices::testing::LogCapture log;

  // One answer stands for three commands. The check comes before anything else is done, so there
  // is no table entry and no update either.
  EXPECT_THAT(service_.execute(preset), ElementsAre(kCameraIsLiveFeedback));
  EXPECT_TRUE(log.contains("Prevented preset execution because camera is live (general)"));
  EXPECT_THAT(pushed(), IsEmpty());
  EXPECT_TRUE(service_.getActivePresets()->empty());
  EXPECT_THAT(live.ptz->moves(), IsEmpty());

  // The second argument forces the execution. It has to switch off the check of the preset as a
  // whole and also the check made for each command, or the live camera's two commands would still
  // be refused.
  auto forced = service_.execute(preset, true);
  EXPECT_THAT(forced, ElementsAre(PresetFeedback{true, "Camera moved to position"},
                                  PresetFeedback{true, "Camera moved to position"},
                                  PresetFeedback{true, "Camera gain adjusted"}));
  EXPECT_EQ(live.ptz->moves().size(), 1u);
  EXPECT_THAT(live.ptz->gains(), ElementsAre(6.0));

  // A sweeping panorama refuses the move whatever the caller says; the gain still goes through.
  panorama_.sweepingDevice = live.id();
  EXPECT_THAT(service_.execute(preset, true),
              ElementsAre(PresetFeedback{true, "Camera moved to position"}, kPanoramaCaptureActiveFeedback,
                          PresetFeedback{true, "Camera gain adjusted"}));
  // Still the one move from the forced run before, so the sweeping camera was not sent anywhere.
  EXPECT_EQ(live.ptz->moves().size(), 1u);
}

// A cut after the whole-preset check: each command of the camera now on programme is refused on its own.
TEST_F(PresetServiceTest, ACameraCutToWhileItsPresetRunsRefusesItsCommands) {
  auto live = addCamera();
  auto other = addCamera();
  project_.setSwitcherInput(live.id(), "CAM1");
  project_.setSwitcherInput(other.id(), "CAM2");
  // Connected with nothing on programme, so the check of the whole preset finds no live camera and
  // lets it start.
  switcher_.connect({});
  service_.setGainControl(true);
  auto preset =
      presetOf(1, {move(other.id(), 0, 0, 1), move(live.id(), 0.5, 0, 1), SetCameraGainPresetCommand{live.id(), 6.0}});
  devices::testing::LogCapture log;

  // The first read of the programme still shows nothing live and later reads show CAM1. The
  // whole-preset check uses up that first read, so the cut falls between it and the checks of the
  // individual commands.
  switcher_.cutAfterReads(1, {"CAM1"});
  // Three answers this time. The move made before the refusals stands, and the refusals affect
  // just the commands of the live camera.
  EXPECT_THAT(service_.execute(preset), ElementsAre(PresetFeedback{true, "Camera moved to position"},
                                                    kCameraIsLiveFeedback, kCameraIsLiveFeedback));
  EXPECT_TRUE(log.contains("Prevented preset execution because camera is live (move camera to position)"));
  EXPECT_TRUE(log.contains("Prevented preset execution because camera is live (camera gain)"));
  EXPECT_FALSE(log.contains("camera is live (general)"));
  EXPECT_THAT(live.ptz->moves(), IsEmpty());
  EXPECT_THAT(live.ptz->gains(), IsEmpty());
  EXPECT_EQ(other.ptz->moves().size(), 1u);
}

// The two questions are opposites on programme: a preset that is not allowed is blocked. The
// second argument of checkIfPresetIsAllowed adds the preview, which isPresetBlocked does not look
// at.
TEST_F(PresetServiceTest, LiveTestsReadProgrammeAndOnlyOnRequestPreview) {
  auto onProgramme = addCamera();
  auto onPreview = addCamera();
  auto unbound = addCamera();
  project_.setSwitcherInput(onProgramme.id(), "CAM1");
  project_.setSwitcherInput(onPreview.id(), "CAM2");
  auto programmePreset = presetOf(1, {move(onProgramme.id(), 0, 0, 1)});
  // Carries no settings on purpose, since these checks never execute it. That it names the camera
  // on preview is enough, so commands other than moves count as well.
  auto previewPreset = presetOf(2, {ChangeComponentSettingsCommand{onPreview.id(), std::nullopt}});
  auto unboundPreset = presetOf(3, {move(unbound.id(), 0, 0, 1)});

  // Without a connected switcher nothing is live.
  EXPECT_TRUE(service_.checkIfPresetIsAllowed(programmePreset, true));
  EXPECT_FALSE(service_.isPresetBlocked(programmePreset));

  // The first list is the programme and the second the preview. The third camera has no switcher
  // input, so it cannot be matched to either and stays allowed.
  switcher_.connect({"CAM1"}, {"CAM2"});
  EXPECT_FALSE(service_.checkIfPresetIsAllowed(programmePreset));
  EXPECT_TRUE(service_.isPresetBlocked(programmePreset));
  EXPECT_TRUE(service_.checkIfPresetIsAllowed(previewPreset));
  EXPECT_FALSE(service_.checkIfPresetIsAllowed(previewPreset, true));
  EXPECT_FALSE(service_.isPresetBlocked(previewPreset));
  EXPECT_TRUE(service_.checkIfPresetIsAllowed(unboundPreset, true));
  EXPECT_FALSE(service_.isPresetBlocked(unboundPreset));

  switcher_.disconnect();
  EXPECT_FALSE(service_.isPresetBlocked(programmePreset));
}

// Follows one move from its start through arrival, departure and return to the end of its state.
// An update is pushed when the applied state changes, not for each report in between.
TEST_F(PresetServiceTest, ACameraOnItsWayArrivesWithNotificationsAndCallbacks) {
  auto camera = addCamera(PTZPosition(-0.5, 0, 1.0));
  auto director = install<FakeAutoMoveDirector>(*camera.device, ComponentId::DIRECTOR_AUTO_MOVE);
  auto command = move(camera.id(), 0.2, 0.1, 0.8);

  // Executed at speed 0.5 and as an automatic preset; the speed is passed on to the controller and
  // the flag is kept in the active preset.
  service_.execute(presetOf(7, {command}), 0.5, true, false);
  auto active = activeOf(camera);
  ASSERT_TRUE(active);
  EXPECT_EQ(active->getId(), 7);
  EXPECT_TRUE(active->isAutomatic());
  EXPECT_FALSE(active->isApplied());
  EXPECT_THAT(pushed(), ElementsAre(GUIUpdateType::ACTIVE_PRESET_UPDATED));
  EXPECT_THAT(listener_.take(), IsEmpty());
  EXPECT_THAT(director->appliedMoves(), IsEmpty());
  EXPECT_EQ(camera.ptz->moves()[0].speed, 0.5);

  // Tilt and zoom are already right but the pan is 0.2 away. The applied state does not change, so
  // nothing is pushed.
  report(camera, PTZPosition(0.0, 0.1, 0.8));
  EXPECT_THAT(pushed(), IsEmpty());
  report(camera, PTZPosition(0.2, 0.1, 0.8));
  EXPECT_TRUE(active->isApplied());
  EXPECT_TRUE(active->hasBeenApplied());
  EXPECT_EQ(active->getMaxAppliedCommands(), 1);
  EXPECT_THAT(pushed(), ElementsAre(GUIUpdateType::ACTIVE_PRESET_UPDATED));
  EXPECT_THAT(listener_.take(), ElementsAre(Call{7, true}));
  EXPECT_THAT(director->appliedMoves(), ElementsAre(FakeAutoMoveDirector::AppliedMove{1, presetPositionOf(command)}));

  // Leaving again is announced, but only arrivals reach the director and automatic cutting.
  report(camera, PTZPosition(0.6, 0.1, 0.8));
  EXPECT_FALSE(active->isApplied());
  // Whether the preset was ever applied survives the departure, because it is read from the
  // highest number of applied commands rather than from the current one.
  EXPECT_TRUE(active->hasBeenApplied());
  EXPECT_THAT(pushed(), ElementsAre(GUIUpdateType::ACTIVE_PRESET_UPDATED));
  EXPECT_EQ(director->appliedMoves().size(), 1u);

  // The state closing counts as not applied.
  report(camera, PTZPosition(0.2, 0.1, 0.8));
  EXPECT_TRUE(active->isApplied());
  // Drops the update pushed for the return, so the check at the end sees just the one caused by
  // closing the state.
  pushed();
  camera.state->close();
  time_.runDue();
  EXPECT_FALSE(active->isApplied());
  EXPECT_THAT(pushed(), ElementsAre(GUIUpdateType::ACTIVE_PRESET_UPDATED));
}

// A camera that already stands at its target never changes from not applied to applied. The single
// update is the execution's own, and the listener is not called, but the director is still told
// that the move is applied.
TEST_F(PresetServiceTest, ACameraAlreadyThereIsAppliedAtOnceWithoutNotification) {
  auto camera = addCamera(PTZPosition(0.2, 0.1, 0.8));
  auto director = install<FakeAutoMoveDirector>(*camera.device, ComponentId::DIRECTOR_AUTO_MOVE);
  devices::testing::LogCapture log;

  service_.execute(presetOf(3, {move(camera.id(), 0.2, 0.1, 0.8)}));
  auto active = activeOf(camera);
  EXPECT_TRUE(active->isApplied());
  EXPECT_EQ(active->getMaxAppliedCommands(), 1);
  EXPECT_THAT(pushed(), ElementsAre(GUIUpdateType::ACTIVE_PRESET_UPDATED));
  EXPECT_THAT(listener_.take(), IsEmpty());
  EXPECT_EQ(director->appliedMoves().size(), 1u);
  EXPECT_TRUE(log.contains("Triggering director preset callback for device " + camera.device->getName() + " (" +
                           std::to_string(camera.id()) + ")"));
  // The execution read the project a single time, although several of its steps took place.
  EXPECT_EQ(project_.projectReads(), 1);
}

// Calls the arrival check directly with a position and a state, so the exact edges can be tried
// without running a preset.
TEST_F(PresetServiceTest, ArrivalToleranceFollowsTheFieldOfView) {
  auto state = std::make_shared<ptz::testing::SettablePTZState>(time_.clock(), time_);
  struct Case {
    PTZPosition camera;
    PTZPosition sentTo;
    bool applied;
  };
  // The pairs enclose the edge of the tolerance. At a view of 1.2 rad it lies between 0.095 and
  // 0.097, for pan and tilt and in both directions; at 0.1 rad it lies between 0.0099 and 0.0101.
  // A view twelve times narrower thus gets a tolerance nine to ten times smaller. The zoom may be
  // off by 0.01 at 1.0 rad but not by 0.02.
  const std::vector<Case> cases = {
      {PTZPosition(0.095, 0, 1.2), PTZPosition(0, 0, 1.2), true},
      {PTZPosition(0.097, 0, 1.2), PTZPosition(0, 0, 1.2), false},
      {PTZPosition(0, -0.095, 1.2), PTZPosition(0, 0, 1.2), true},
      {PTZPosition(0, 0.097, 1.2), PTZPosition(0, 0, 1.2), false},
      {PTZPosition(0.0099, 0, 0.1), PTZPosition(0, 0, 0.1), true},
      {PTZPosition(0.0101, 0, 0.1), PTZPosition(0, 0, 0.1), false},
      {PTZPosition(0, 0, 1.0), PTZPosition(0, 0, 1.01), true},
      {PTZPosition(0, 0, 1.0), PTZPosition(0, 0, 1.02), false},
  };
  for (const auto& c : cases) {
    state->setPosition(c.camera);
    EXPECT_EQ(ProjectPresetService::checkCommandApplied(c.sentTo, state.get()), c.applied)
        << c.camera.toString() << " " << c.sentTo.toString();
  }
  // Without a state there is nothing to compare, which counts as not arrived.
  EXPECT_FALSE(ProjectPresetService::checkCommandApplied(PTZPosition(0, 0, 1), nullptr));
}

// While the director tracks, leaving the position is put down to tracking and the listener hears
// nothing. The first update judged without tracking clears the flag and reports the departure
// once; the report after it finds the flag already cleared and stays silent.
TEST_F(PresetServiceTest, TrackingSinceUnappliedClearsOnceTheCameraLeftWithoutTracking) {
  auto camera = addCamera(PTZPosition(0.2, 0.1, 0.8));
  auto director = install<SwitchableTrackingDirector>(*camera.device, ComponentId::DIRECTOR_HEAD_TRACKING);
  service_.execute(presetOf(4, {move(camera.id(), 0.2, 0.1, 0.8)}));
  auto active = activeOf(camera);
  ASSERT_TRUE(active->isApplied());

  director->tracking = true;
  report(camera, PTZPosition(0.6, 0.1, 0.8));
  EXPECT_TRUE(active->isTrackingSinceUnapplied());
  EXPECT_THAT(listener_.take(), IsEmpty());

  director->tracking = false;
  report(camera, PTZPosition(0.7, 0.1, 0.8));
  EXPECT_FALSE(active->isTrackingSinceUnapplied());
  EXPECT_THAT(listener_.take(), ElementsAre(Call{4, false}));
  report(camera, PTZPosition(0.8, 0.1, 0.8));
  EXPECT_THAT(listener_.take(), IsEmpty());
}

// The pause ends with whichever comes first, the end of the move or the time limit. The first
// preset shows the former, with no time passing. The second never completes, and its pause still
// holds at 3999 ms and is gone at 4000 ms.
TEST_F(PresetServiceTest, DirectorIsPausedUntilTheMoveEndsOrForFourSecondsAtMost) {
  auto camera = addCamera();
  auto director = install<FakeHeadTrackingDirector>(*camera.device, ComponentId::DIRECTOR_HEAD_TRACKING);

  service_.execute(presetOf(1, {move(camera.id(), 0.5, 0, 1)}));
  EXPECT_EQ(director->activePauses(), 1);
  camera.ptz->completeMove();
  EXPECT_EQ(director->activePauses(), 0);

  service_.execute(presetOf(2, {move(camera.id(), -0.5, 0, 1)}));
  time_.advanceBy(std::chrono::milliseconds(3999));
  EXPECT_EQ(director->activePauses(), 1);
  time_.advanceBy(std::chrono::milliseconds(1));
  EXPECT_EQ(director->activePauses(), 0);
  EXPECT_EQ(director->pausesRequested(), 2);
}

// A preset that moves several cameras is one active preset entered under each of them. Replacing
// it on one camera ends all its subscriptions, also those of cameras that still list it.
TEST_F(PresetServiceTest, ALaterPresetReplacesAndFreezesTheEarlierOneOnEveryDevice) {
  auto first = addCamera();
  auto second = addCamera();
  service_.execute(presetOf(1, {move(first.id(), 0.2, 0, 1), move(second.id(), 0.3, 0, 1)}));
  auto shared = activeOf(first);
  EXPECT_EQ(activeOf(second), shared);
  EXPECT_EQ(service_.getActivePresets()->size(), 2u);
  EXPECT_EQ(service_.getActivePresetById(1), shared);
  EXPECT_EQ(service_.getDeviceIdForActivePreset(1), first.id());
  EXPECT_EQ(shared->subscriptionCount(), 2u);

  // The same camera is moved twice by one preset. Both moves are sent, which gives three in all
  // with the one from preset 1.
  service_.execute(presetOf(2, {move(first.id(), 0.4, 0, 1), move(first.id(), 0.4, 0, 1)}));
  // Subscriptions are ended on the workers, so the counts are not final until due tasks have run.
  time_.runDue();
  EXPECT_EQ(activeOf(first)->getId(), 2);
  EXPECT_EQ(activeOf(second), shared);
  EXPECT_EQ(shared->subscriptionCount(), 0u);
  // The lookup now finds the second camera, since the first one's entry belongs to preset 2.
  EXPECT_EQ(service_.getDeviceIdForActivePreset(1), second.id());
  EXPECT_EQ(first.ptz->moves().size(), 3u);

  // The earlier preset no longer follows the second camera.
  report(second, PTZPosition(0.3, 0, 1));
  EXPECT_FALSE(shared->isApplied());
  // An id that was never executed gives an empty result from both lookups.
  EXPECT_FALSE(service_.getActivePresetById(3));
  EXPECT_FALSE(service_.getDeviceIdForActivePreset(3));
}

// Each execution creates a new active preset, even for the same preset. The subscription to the
// camera's state is handed over instead of doubled, otherwise one report would be judged twice.
TEST_F(PresetServiceTest, ExecutingAPresetAgainTakesOverItsSubscriptions) {
  auto camera = addCamera(PTZPosition(-0.5, 0, 1.0));
  auto preset = presetOf(5, {move(camera.id(), 0.2, 0.1, 0.8)});
  service_.execute(preset);
  auto first = activeOf(camera);
  EXPECT_EQ(camera.state->updateSubscriberCount(), 1u);

  service_.execute(preset, 0.5, true, false);
  time_.runDue();
  auto second = activeOf(camera);
  ASSERT_NE(second.get(), first.get());
  EXPECT_TRUE(second->isAutomatic());
  EXPECT_EQ(camera.state->updateSubscriberCount(), 1u);
  EXPECT_EQ(first->subscriptionCount(), 0u);
  EXPECT_EQ(second->subscriptionCount(), 1u);
  // Drops the updates of the two executions so that the next check sees the arrival alone.
  pushed();

  // The updates now reach the new execution; the earlier one stays frozen.
  report(camera, PTZPosition(0.2, 0.1, 0.8));
  EXPECT_TRUE(second->isApplied());
  EXPECT_FALSE(first->isApplied());
  EXPECT_THAT(pushed(), ElementsAre(GUIUpdateType::ACTIVE_PRESET_UPDATED));
  EXPECT_THAT(listener_.take(), ElementsAre(Call{5, true}));

  // A rebuilt controller brings a new state: that one is followed, the old one no longer.
  auto rebuilt = std::make_shared<ptz::testing::SettablePTZState>(time_.clock(), time_);
  rebuilt->setPosition(PTZPosition(0, 0, 1));
  camera.controller->setController(std::make_shared<ptz::testing::RecordingPTZController>(rebuilt));
  service_.execute(preset);
  time_.runDue();
  EXPECT_EQ(camera.state->updateSubscriberCount(), 0u);
  EXPECT_EQ(rebuilt->updateSubscriberCount(), 1u);

  // A state whose updates ended is subscribed to anew, and its end counts as not applied.
  rebuilt->setPosition(PTZPosition(0.2, 0.1, 0.8));
  rebuilt->close();
  time_.runDue();
  service_.execute(preset);
  time_.runDue();
  EXPECT_FALSE(activeOf(camera)->isApplied());
}

// The subscription belongs to the camera's state and the preset it is judged by changes, so moving
// between presets neither adds subscribers nor lets an old preset react.
TEST_F(PresetServiceTest, SwitchingPresetsKeepsOneSubscriptionPerCameraJudgedByTheNewPreset) {
  auto camera = addCamera();
  auto other = addCamera();
  auto first = presetOf(1, {move(camera.id(), 0.2, 0.1, 0.8)});
  // Moves a second camera as well, so going back to the first preset leaves a subscription that
  // nobody takes over.
  auto second = presetOf(2, {move(camera.id(), -0.3, 0, 1.0), move(other.id(), 0.4, 0, 1.0)});
  service_.execute(first);
  auto firstActive = activeOf(camera);

  service_.execute(second);
  time_.runDue();
  auto secondActive = activeOf(camera);
  EXPECT_EQ(secondActive->getId(), 2);
  EXPECT_EQ(camera.state->updateSubscriberCount(), 1u);
  EXPECT_EQ(other.state->updateSubscriberCount(), 1u);
  EXPECT_EQ(firstActive->subscriptionCount(), 0u);
  EXPECT_EQ(secondActive->subscriptionCount(), 2u);
  pushed();
  listener_.take();

  // The first preset's position no longer counts; the second's does, for the second preset only.
  report(camera, PTZPosition(0.2, 0.1, 0.8));
  EXPECT_FALSE(firstActive->isApplied());
  EXPECT_THAT(listener_.take(), IsEmpty());
  // The preset needs both cameras. This arrival alone changes nothing for the listener; the next
  // one completes it and gives the single call checked below.
  report(other, PTZPosition(0.4, 0, 1.0));
  report(camera, PTZPosition(-0.3, 0, 1.0));
  EXPECT_TRUE(secondActive->isApplied());
  EXPECT_FALSE(firstActive->isApplied());
  EXPECT_THAT(listener_.take(), ElementsAre(Call{2, true}));
  EXPECT_THAT(pushed(), ElementsAre(GUIUpdateType::ACTIVE_PRESET_UPDATED));

  // Back to the first preset: the camera's subscription goes with it; the other camera's is ended, since the
  // first preset does not move it and the second one no longer holds the camera it was installed on.
  service_.execute(first);
  time_.runDue();
  EXPECT_EQ(camera.state->updateSubscriberCount(), 1u);
  EXPECT_EQ(other.state->updateSubscriberCount(), 0u);
  // The other camera still lists the second preset, although it is no longer followed for it.
  EXPECT_EQ(activeOf(other), secondActive);
  report(camera, PTZPosition(0.2, 0.1, 0.8));
  EXPECT_TRUE(activeOf(camera)->isApplied());
}

// What an execution keeps for the next one (command texts, the components' casts) must follow every change.
TEST_F(PresetServiceTest, ARepeatedPresetFollowsChangesToItsCommandsAndTheDevicesComponents) {
  auto camera = addCamera();
  service_.setGainControl(true);
  devices::testing::LogCapture log;
  // Each step runs preset 7 again; 0.0 and -0.0 are different commands with different texts.
  const std::vector<std::vector<PresetCommand>> steps = {
      {move(camera.id(), 0.0, 0, 1), SetCameraGainPresetCommand{camera.id(), 3.0}},
      {move(camera.id(), 0.0, 0, 1), SetCameraGainPresetCommand{camera.id(), 3.0}},
      {move(camera.id(), -0.0, 0, 1), SetCameraGainPresetCommand{camera.id(), 3.0}},
      {SetCameraGainPresetCommand{camera.id(), std::nullopt}, move(camera.id(), 0.25, 0, 1)},
  };
  for (const auto& commands : steps) {
    log.clear();
    service_.execute(presetOf(7, commands));
    // The expected lines are formatted anew from the commands, so a text kept too long shows up as
    // a difference.
    std::vector<std::string> expected;
    for (const auto& command : commands) expected.push_back("Executing command " + db::toString(command));
    EXPECT_EQ(log.matching("Executing command "), expected);
  }

  // A new controller component, then a director installed and removed: each execution sees the current ones.
  auto preset = presetOf(7, {move(camera.id(), 0.5, 0, 1)});
  // Replaces the component under the same device id. The new controller shares the camera's state,
  // so a move that still went through the old component would show up in the old controller's
  // record.
  auto replaced = install<FakeControllerComponent>(*camera.device, ComponentId::CONTROLLER_SIMULATED_CROP);
  auto newer = std::make_shared<ptz::testing::RecordingPTZController>(camera.state);
  replaced->setController(newer);
  auto moves = camera.ptz->moves().size();
  service_.execute(preset);
  EXPECT_EQ(camera.ptz->moves().size(), moves);
  EXPECT_EQ(newer->moves().size(), 1u);

  auto director = install<FakeHeadTrackingDirector>(*camera.device, ComponentId::DIRECTOR_HEAD_TRACKING);
  service_.execute(preset);
  EXPECT_EQ(director->pausesRequested(), 1);
  // After the director is gone, the execution must not pause it again, though the test still holds
  // it: the request count stays at 1.
  camera.device->uninstallComponent(BaseKind::DIRECTOR);
  service_.execute(preset);
  EXPECT_EQ(director->pausesRequested(), 1);
  EXPECT_EQ(newer->moves().size(), 3u);

  // All three executions since the replacement used the newer controller. With the component
  // removed, the same preset is answered like one for a device that never had one.
  camera.device->uninstallComponent(BaseKind::CONTROLLER);
  EXPECT_THAT(service_.execute(preset),
              ElementsAre(PresetFeedback{false, "Camera does not have a controller component"}));
}

// The kept lines of preset 7 are in use by the outer execution when the inner one replaces them
// with a shorter list. The outer execution must neither lose its remaining lines nor read past the
// end of the new ones.
TEST_F(PresetServiceTest, APresetStartedInsideAnExecutionLeavesTheOuterOnesLinesIntact) {
  auto camera = addCamera();
  auto reentering = std::make_shared<ReenteringPTZController>(camera.state);
  camera.controller->setController(reentering);
  devices::testing::LogCapture log;
  const std::vector<PresetCommand> outer = {move(camera.id(), 0.1, 0, 1), move(camera.id(), 0.2, 0, 1),
                                            move(camera.id(), 0.3, 0, 1)};
  const std::vector<PresetCommand> inner = {move(camera.id(), 0.9, 0, 1)};
  // No callback is set yet, so this run is not interrupted.
  service_.execute(presetOf(7, outer));  // keeps preset 7's lines
  log.clear();
  // The same preset, with fewer commands, from inside its own execution.
  reentering->onFirstMove = [&] { service_.execute(presetOf(7, inner)); };
  service_.execute(presetOf(7, outer));

  EXPECT_THAT(
      log.matching("Executing command "),
      ElementsAre("Executing command " + db::toString(outer[0]), "Executing command " + db::toString(inner[0]),
                  "Executing command " + db::toString(outer[1]), "Executing command " + db::toString(outer[2])));
  // Seven lines in all since the log was cleared: three outer and one inner from the interrupted
  // run, and three from this one.
  service_.execute(presetOf(7, outer));  // and the kept lines still serve the next one
  EXPECT_EQ(log.matching("Executing command ").size(), 7u);
}

// The preset's line and its first command's tell one moment; later lines never go back before it, also those of
// a preset started inside the execution.
TEST_F(PresetServiceTest, AnExecutionsLinesAreStampedInTheOrderTheyAreWritten) {
  // Collects the time stamp of each record of this one category in the order in which they are
  // written, which is the order the test is about.
  class Times final : public core::LogHandler {
   public:
    void publish(const core::LogRecord& record) noexcept override {
      if (record.category == "tavo.presets") seen.push_back(record.time);
    }
    std::vector<std::chrono::system_clock::time_point> seen;
  };
  auto camera = addCamera();
  auto reentering = std::make_shared<ReenteringPTZController>(camera.state);
  camera.controller->setController(reentering);
  auto times = std::make_shared<Times>();
  // The handler is registered for the whole program, so it is removed again below; the test keeps
  // its own pointer and can read the times afterwards.
  core::addLogHandler(times);
  reentering->onFirstMove = [&] { service_.execute(presetOf(8, {move(camera.id(), 0.9, 0, 1)})); };
  service_.execute(presetOf(7, {move(camera.id(), 0.1, 0, 1), move(camera.id(), 0.2, 0, 1)}));
  core::removeLogHandler(times);

  // outer preset, its first command, inner preset, its command, its arrival, outer second command, its arrival
  ASSERT_EQ(times->seen.size(), 7u);
  EXPECT_EQ(times->seen[0], times->seen[1]);
  EXPECT_EQ(times->seen[2], times->seen[3]);
  // Equal neighbours are accepted, so lines may share a moment as long as none goes back.
  EXPECT_TRUE(std::is_sorted(times->seen.begin(), times->seen.end()));
}

// Off until it is set. The value is written to the preferences and read back through both ways in,
// so the service holds no separate setting.
TEST_F(PresetServiceTest, GainControlIsAStoredPreference) {
  EXPECT_FALSE(service_.isGainControlEnabled());
  service_.setGainControl(true);
  EXPECT_TRUE(preferences_.recallFlag(preferences::Flag::GAIN_CONTROL));
  EXPECT_TRUE(service_.isGainControlEnabled());
}

// The readable form leaves the message without quotes, while the JSON form of a list is an array
// with "successful" before "message". The exact strings are compared, so the key order is fixed as
// well.
TEST(PresetFeedbackTest, TextAndJsonForms) {
  PresetFeedback feedback{true, "Camera moved to position"};
  EXPECT_EQ(feedback.toString(), "PresetFeedback[successful=true, message=Camera moved to position]");
  EXPECT_EQ(
      toJson({feedback, kCameraIsLiveFeedback}).dump(),
      R"([{"successful":true,"message":"Camera moved to position"},{"successful":false,"message":"Camera is live"}])");
}

// With no commands recorded, nothing is outstanding and the preset counts as applied. Once a is
// applied and b is not, the highest count is 1 of 2, so it has never been applied. Applying b
// raises the count to 2; taking a back lowers the current state but not that mark.
TEST(ActivePresetTest, AppliedStateAndItsHighWaterMark) {
  ActivePreset active(5, false, 42);
  EXPECT_TRUE(active.isApplied());
  EXPECT_TRUE(active.hasBeenApplied());
  PresetCommand a = move(1, 0, 0, 1);
  PresetCommand b = move(2, 0, 0, 1);
  active.setApplied(a, true);
  active.setApplied(b, false);
  EXPECT_FALSE(active.isApplied());
  EXPECT_FALSE(active.hasBeenApplied());
  active.setApplied(b, true);
  active.setApplied(a, false);
  EXPECT_TRUE(active.hasBeenApplied());
  EXPECT_EQ(active.getMaxAppliedCommands(), 2);
  EXPECT_EQ(active.getAppliedCommands().size(), 2u);
  EXPECT_EQ(active.toJson().dump(),
            R"({"id":5,"automatic":false,"maxAppliedCommands":2,"trackingSinceUnapplied":true,"applied":false})");
  // Two active presets are equal by id: the automatic flag, the last argument and the applied
  // commands all differ here.
  EXPECT_EQ(ActivePreset(5, true, 0), active);
}

// Followers' callbacks hold only a target: each must keep its preset alive and name its own move, also for more
// moves than the preset was made for.
TEST(ActivePresetTest, TargetsHoldTheirPresetAndKeepTheirMoves) {
  // Made with room for one move and then given seven, so targets both within and beyond that room
  // are covered.
  auto active = std::make_shared<ActivePreset>(3, false, 0, 1);
  std::weak_ptr<ActivePreset> gone = active;
  std::vector<std::shared_ptr<const MoveFollower::Target>> targets;
  for (int i = 0; i < 7; ++i) {
    targets.push_back(active->targetOf(active, move(i, 0.1 * i, 0, 1), PTZPosition(0.1 * i, 0, 1)));
  }
  // From here on the targets are all that keeps the preset alive.
  active.reset();
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(targets[i]->command, move(i, 0.1 * i, 0, 1));
    EXPECT_EQ(targets[i]->sentTo, PTZPosition(0.1 * i, 0, 1));
    EXPECT_EQ(targets[i]->activePreset->getId(), 3);
  }
  // Removes targets 1 to 5, leaving number 0 from the room made in advance and number 6 from
  // beyond it. After the next line number 0 holds the preset alone, and releasing it must let the
  // preset go.
  targets.erase(targets.begin() + 1, targets.begin() + 6);
  targets.pop_back();  // one past the room made
  EXPECT_FALSE(gone.expired());
  targets.clear();  // one within it
  EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace tavo::presets
