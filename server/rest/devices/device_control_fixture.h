/*
 * Gives the device control tests one device on a registry of fake components, with the real REST
 * resources served over loopback HTTP. A test installs the components it needs, sends a request
 * with call(), and reads the effect from the recording fakes, the bench's store, the GUI updates
 * or the usage events. Requests are handled on other threads than the test's, so effects that may
 * come after the answer are awaited with eventually(). The camera and the test share one state
 * object, so changing that state changes what the camera reports.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analytics/testing/recording_usage_analytics.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "devices/video_input_component.h"
#include "http/test_server.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "rest/devices/controller_resource.h"
#include "rest/devices/director_resource.h"
#include "rest/devices/framer_resource.h"
#include "rest/devices/positional_trigger_resource.h"
#include "rest/devices/tracker_resource.h"
#include "rest/testing/rest_answers.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"
#include "tracking/tracker.h"

namespace tavo::rest::control_testing {

using analytics::testing::RecordingUsageAnalytics;
using devices::BaseKind;
using devices::ComponentId;
using devices::testing::LogCapture;
using geometry::PTZPosition;
using http::testing::bhttp::verb;
using live::GUIUpdateType;
using rest::testing::Answer;
using json = nlohmann::ordered_json;
using rest::testing::parseJson;
using namespace devices::testing;
using namespace std::chrono_literals;

// Checks the condition before the clock, so it is tried at least once even with a timeout of zero.
// The condition runs on the calling thread and may run many times, so it should only look and
// change nothing.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A video input that only reports whether it is enabled.
class FakeVideoInput final : public FakeComponent, public devices::VideoInputComponent {
 public:
  using FakeComponent::FakeComponent;
  std::shared_ptr<input::FrameSource> getInput() override { return nullptr; }
  runtime::Stream<input::VideoFramePtr> getVideoStream() const override { return {}; }
  input::PTZSourceModifier& getPtzSourceModifier() override { throw std::logic_error("not faked"); }
  devices::MJPEGStreamer& getMjpegStreamer() override { throw std::logic_error("not faked"); }
};

// The list has no lock: a test reads it after the answer to the request that wrote it.
class RecordingTracker final : public tracking::Tracker {
 public:
  std::vector<std::int32_t> targets;
  void setTargetById(std::int32_t id) override { targets.push_back(id); }
  void draw(cv::Mat&) const override {}
};

// One device at a time can be sweeping, and -1 means none as long as no device has that id. The
// value is atomic because the test sets it while server threads read it.
class SweepingPanorama final : public panorama::PanoramaCaptureService {
 public:
  std::atomic<std::int64_t> sweepingDevice{-1};
  bool isActive(std::int64_t deviceId) const override { return sweepingDevice.load() == deviceId; }
};

// The controller, director, tracker, trigger and framer resources on a registry of fake role components, served
// by a real HTTP server on loopback through the REST frame.
class DeviceControlTest : public http::testing::ServerTest {
 protected:
  // Kinds are registered before anything is installed, and routes before the server starts. The
  // device begins without components, so each test also decides what is missing.
  void SetUp() override {
    registerFake<FakeVideoInput>(ComponentId::INPUT_DUMMY);
    registerFake<FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP);
    registerFake<FakePersonTrackerComponent>(ComponentId::PERSON_TRACKER);
    registerFake<FakeHorseTrackerComponent>(ComponentId::HORSE_TRACKER);
    registerFake<FakeHeadTrackingDirector>(ComponentId::DIRECTOR_HEAD_TRACKING);
    registerFake<FakeLectureDirector>(ComponentId::DIRECTOR_LECTURE);
    registerFake<FakeAutoMoveDirector>(ComponentId::DIRECTOR_AUTO_MOVE);
    registerFake<FakeFramerComponent>(ComponentId::FRAMER_VMIX);
    registerFake<FakePositionalTriggerComponent>(ComponentId::POSITIONAL_TRIGGER);

    controllerResource_ = std::make_shared<ControllerResource>(bench_.registry, panorama_, timer_);
    controllerResource_->registerRoutes(api_);
    // Reads presets_ at each call, so a test can fill the list after the resources have been
    // built.
    auto presets = [this] { return presets_; };
    // This resource and the three below are held by no member. After the statement, only what the
    // registered routes keep can hold them alive.
    std::make_shared<DirectorResource>(bench_.registry, presets, events_)->registerRoutes(api_);
    // Learning has its own thread pool, apart from the timer. The 3 s is how long a learn request
    // may take, which a test without frames waits out in full.
    std::make_shared<TrackerResource>(bench_.registry, bench_.gui, events_, learning_, timer_, 3s)
        ->registerRoutes(api_);
    std::make_shared<PositionalTriggerResource>(bench_.registry)->registerRoutes(api_);
    std::make_shared<FramerResource>(bench_.registry)->registerRoutes(api_);
    client_.emplace(start());

    device_ = bench_.registry.createDevice();
    // Pan 0.2, tilt 0.1 and field of view 0.6 are the numbers behind the expected bodies and
    // limits; changing them here changes those results.
    state_->setPosition(PTZPosition(0.2, 0.1, 0.6));
    state_->setModelName("Simulator");
  }

  template <typename Fake>
  void registerFake(ComponentId kind) {
    registerFakeKind<Fake>(bench_.factory, bench_.log, kind);
  }
  // Installs through the registered factory and then looks the component up by its base kind. A
  // device has one component per base kind, so installing a horse tracker takes the place of a
  // person tracker. The kind must have been registered with the same Fake type.
  template <typename Fake>
  std::shared_ptr<Fake> install(ComponentId kind) {
    device_->installNewDeviceComponent(kind, bench_.factory);
    return device_->getComponent<Fake>(devices::getBaseClass(kind));
  }
  // An enabled input and an enabled person tracker component that answers with `tracker`; the notifications of
  // setting them up are dropped.
  void installPersonTracker(std::shared_ptr<tracking::PersonTracker> tracker) {
    install<FakeVideoInput>(ComponentId::INPUT_DUMMY)->setEnabled(true);
    auto component = install<FakePersonTrackerComponent>(ComponentId::PERSON_TRACKER);
    component->setEnabled(true);
    component->personTracker = std::move(tracker);
    bench_.gui.take();
  }
  // The controller with the camera's state: enabled.
  std::shared_ptr<FakeControllerComponent> installCamera() {
    auto controller = install<FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP);
    controller->setController(camera_);
    return controller;
  }

  // Speaks to the fixture's own device. For another device, use path() with its id and the client
  // directly. An empty body is how a test sends a request without one.
  Answer call(verb method, const std::string& rest, std::string body = "") {
    return rest::testing::call(*client_, method, path(device_->getId(), rest), std::move(body));
  }
  static std::string path(std::int64_t id, const std::string& rest) {
    return "/api/devices/" + std::to_string(id) + rest;
  }
  std::string deviceText() const { return device_->toString(); }

  DeviceTestBench bench_;
  // One thread runs the timed work, including the end of the director pauses, so those pauses end
  // on this thread and not on the test's.
  runtime::ScheduledThreadPool timer_{{.name = "control-test", .threads = 1}};
  runtime::ThreadPool learning_{{.name = "learn-test", .threads = 1}};
  SweepingPanorama panorama_;
  std::vector<devices::DirectorPreset> presets_;
  RecordingUsageAnalytics events_;
  RestApi api_{router(), "/api"};
  std::shared_ptr<ControllerResource> controllerResource_;
  std::optional<http::testing::TestClient> client_;
  std::shared_ptr<devices::Device> device_;
  std::shared_ptr<ptz::testing::SettablePTZState> state_ =
      std::make_shared<ptz::testing::SettablePTZState>(clock_, timer_);
  // Built on state_, which therefore has to be declared before it. Connection, position and speeds
  // set on state_ are what the routes see of this camera.
  std::shared_ptr<ptz::testing::RecordingPTZController> camera_ =
      std::make_shared<ptz::testing::RecordingPTZController>(state_);

 private:
  core::Stopwatch clock_;
};

}  // namespace tavo::rest::control_testing
