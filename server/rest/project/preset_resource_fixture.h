/*
 * Builds a running preset resource for the tests and gives them handles on both of its ends.
 * Requests enter through call() over HTTP, while the cameras behind the resource are fakes whose
 * position, gain and frame size a test sets directly. Effects are read back from the recorded
 * moves, from the GUI updates and analytics events, and from the database. SetUp ends by draining
 * updates and events, so a test sees only what it caused itself.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analytics/testing/recording_usage_analytics.h"
#include "core/base64.h"
#include "db/preset_json.h"
#include "devices/testing/fake_role_components.h"
#include "devices/video_input_component.h"
#include "http/test_server.h"
#include "presets/project_adapters.h"
#include "presets/project_preset_service.h"
#include "presets/testing/fake_preset_collaborators.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "ptz/testing/settable_ptz_state.h"
#include "rest/project/preset_resource.h"
#include "rest/testing/rest_answers.h"
#include "runtime/scheduled_thread_pool.h"
#include "startup/testing/server_stack.h"

namespace tavo::rest::preset_testing {

using devices::ComponentId;
using devices::testing::FakeComponent;
using devices::testing::FakeControllerComponent;
using devices::testing::FakeSettings;
using geometry::PTZPosition;
using http::testing::bhttp::verb;
using live::GUIUpdateType;
using json = nlohmann::ordered_json;
using rest::testing::parseJson;
using testing::Answer;
using namespace std::chrono_literals;

// A video input that hands every subscriber one frame of the size the test sets, at once; none without a size.
class FrameInput final : public FakeComponent, public devices::VideoInputComponent {
 public:
  using FakeComponent::FakeComponent;
  // Atomic because the test changes the size while the stream may be asked for on a thread that
  // serves a request.
  std::atomic<int> width{1280};
  std::atomic<int> height{720};
  std::shared_ptr<input::FrameSource> getInput() override { return nullptr; }
  runtime::Stream<input::VideoFramePtr> getVideoStream() const override {
    // The size is read when the stream is asked for, not when someone subscribes, so a new width
    // affects only streams obtained later. The lambda holds copies instead of this, so a stream
    // does not depend on the component's lifetime. With width 0 a subscriber hears nothing at all,
    // not even an end.
    int w = width.load();
    int h = height.load();
    return runtime::Stream<input::VideoFramePtr>([w, h](const runtime::SinkPtr<input::VideoFramePtr>& sink) {
      if (w > 0) sink->next(input::makeVideoFrame(cv::Mat(h, w, CV_8UC3, cv::Scalar(10, 120, 60)), 0));
    });
  }
  // Throwing makes a test that strays into these parts fail visibly instead of working on a
  // made-up object.
  input::PTZSourceModifier& getPtzSourceModifier() override { throw std::logic_error("not faked"); }
  devices::MJPEGStreamer& getMjpegStreamer() override { throw std::logic_error("not faked"); }
};

// cv::Mat takes rows before columns, hence height first.
inline std::string pngBase64(int width, int height) {
  std::vector<std::uint8_t> png;
  cv::imencode(".png", cv::Mat(height, width, CV_8UC3, cv::Scalar(200, 10, 10)), png);
  return core::encodeBase64(png);
}

// Reads PNG and JPEG alike, since imdecode goes by the content. Bytes that are no picture give 0 x
// 0, which fails a size comparison. The text itself must be valid base64.
inline cv::Size pictureSize(const std::string& base64) {
  auto bytes = core::decodeBase64(base64);
  auto picture = cv::imdecode(*bytes, cv::IMREAD_COLOR);
  return {picture.cols, picture.rows};
}

inline std::vector<GUIUpdateType> typesOf(const std::vector<live::GUIUpdate>& updates) {
  std::vector<GUIUpdateType> types;
  for (const auto& update : updates) types.push_back(update.type);
  return types;
}

// The preset resource over a real database, active project, device registry and preset service, served on
// loopback; cameras are recording controllers and the switcher a fake whose programme the test sets.
class PresetResourceTest : public http::testing::ServerTest {
 protected:
  // The order matters: the fakes are registered before a device is loaded or given components, and
  // the routes before start() yields what the client connects to. camera_ is filled near the end,
  // and settle() comes last to drop what the setup announced.
  void SetUp() override {
    registerFake<FrameInput>(ComponentId::INPUT_DUMMY);
    registerFake<FakeControllerComponent>(ComponentId::CONTROLLER_SIMULATED_CROP);
    stack_.activeProject.init();
    stack_.registry.reloadDevicesFromDatabase();
    resource_ = std::make_shared<PresetResource>(PresetResource::Collaborators{
        .devices = stack_.registry,
        .activeProject = stack_.activeProject,
        .transactions = stack_.database->transactions(),
        .guiUpdates = stack_.gui,
        .presets = presets_,
        .presetRepository = stack_.presets,
        .launchMode = LaunchMode::NORMAL,
        .analytics = events_,
        .quickEdit = quickEdit_,
        .scheduler = timer_,
    });
    resource_->registerRoutes(api_);
    client_.emplace(start());
    camera_ = addCamera("Cam 1", "CAM1");
    settle();
  }
  // Closes the client while the server and the members behind it still exist.
  void TearDown() override { client_.reset(); }

  template <typename Fake>
  void registerFake(ComponentId kind) {
    devices::testing::registerFakeKind<Fake>(stack_.factory, stack_.events, kind);
  }

  // The pointers lead to the very objects installed in the device, and copies of a Camera share
  // them, so a change made here shows in the next request. If a test installs another controller,
  // ptz still points at the first one.
  struct Camera {
    std::shared_ptr<devices::Device> device;
    std::shared_ptr<FrameInput> input;
    std::shared_ptr<FakeControllerComponent> controller;
    std::shared_ptr<ptz::testing::SettablePTZState> state;
    std::shared_ptr<ptz::testing::RecordingPTZController> ptz;
    std::int64_t id() const { return device->getId(); }
  };
  Camera addCamera(const std::string& name, const std::string& input) {
    Camera camera;
    camera.device = stack_.registry.createDevice();
    camera.device->setName(name);
    // This is the name the switcher knows the camera by: switcher_.connect({"CAM1"}) puts the
    // camera with input CAM1 live.
    camera.device->setSwitcherInput(input);
    stack_.registry.persistDevice(*camera.device);
    camera.device->installNewDeviceComponent(ComponentId::INPUT_DUMMY, stack_.factory);
    camera.device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, stack_.factory);
    camera.input = camera.device->getComponent<FrameInput>(devices::BaseKind::INPUT);
    camera.controller = camera.device->getComponent<FakeControllerComponent>(devices::BaseKind::CONTROLLER);
    camera.state = std::make_shared<ptz::testing::SettablePTZState>(clock_, timer_);
    // The zoom is a field of view in radians: 2 * atan(1/3) is about 0.6435, or 36.9 degrees. It
    // differs from the 1.0 that moveOf uses, so a captured zoom cannot be mistaken for a stored
    // one.
    camera.state->setPosition(PTZPosition(0.2, 0.1, 2 * std::atan(1.0 / 3.0)));
    camera.ptz = std::make_shared<ptz::testing::RecordingPTZController>(camera.state);
    camera.controller->setController(camera.ptz);
    return camera;
  }

  Answer call(verb method, const std::string& path, std::string body = "") {
    return testing::call(*client_, method, "/api/projects/active/presets" + path, std::move(body));
  }
  void settle() {
    stack_.gui.take();
    events_.take();
  }
  // Stores a preset in the active project and answers its id.
  std::int64_t store(const std::string& name, std::vector<db::PresetCommand> commands,
                     db::PresetEntity::Metadata metadata = {}) {
    // Saves through the repository, past the resource and its checks. A test can therefore store
    // presets the routes would refuse, such as one without a picture, and no GUI update or event
    // is left behind to disturb its expectations.
    db::PresetEntity preset(name);
    for (auto& command : commands) preset.addCommand(std::move(command));
    preset.setMetadata(std::move(metadata));
    preset.setProjectId(stack_.activeProject.getActiveProjectId());
    stack_.database->transactions().inTransaction([&] { stack_.presets.save(preset); });
    // The id exists only once save has run.
    return *preset.getId();
  }
  // Reads the database anew on each call; empty once the preset is deleted, so a test must expect
  // the preset to exist before it dereferences the result.
  std::optional<db::PresetEntity> stored(std::int64_t id) {
    return stack_.database->transactions().inReadOnlyTransaction(
        [&] { return stack_.activeProject.getPresetInActiveProject(id); });
  }
  db::MoveCameraToPositionPresetCommand moveOf(const Camera& camera, double pan) {
    return {camera.id(), pan, 0.1, 1.0};
  }

  // Members are built in this order and destroyed in reverse. stack_ comes first because the
  // adapters and services below are constructed from its parts, and timer_, clock_ and the fakes
  // precede the services that are handed them.
  core::testing::ServerStack stack_{dir_.path()};
  analytics::testing::RecordingUsageAnalytics events_;
  runtime::ScheduledThreadPool timer_{{.name = "preset-test", .threads = 1}};
  core::Stopwatch clock_;
  tavo::presets::testing::FakeLiveSwitcher switcher_;
  tavo::presets::testing::SweepingPanorama panorama_;
  tavo::presets::NoPresetAppliedListener listener_;
  tavo::presets::ActiveProjectPresets project_{stack_.activeProject, stack_.database->transactions()};
  tavo::presets::ProjectPresetService presets_{{.devices = stack_.registry,
                                                .switcher = switcher_,
                                                .guiUpdates = stack_.gui,
                                                .project = project_,
                                                .appliedListener = listener_,
                                                .components = stack_.factory,
                                                .clock = clock_,
                                                .preferences = stack_.preferences,
                                                .panorama = panorama_,
                                                .timer = timer_,
                                                .workers = stack_.general}};
  tavo::presets::QuickEditProtectionService quickEdit_{
      {stack_.registry, switcher_, stack_.autoCut, stack_.gui, timer_}};
  RestApi api_{router(), "/api"};
  std::shared_ptr<PresetResource> resource_;
  std::optional<http::testing::TestClient> client_;
  Camera camera_;
};

}  // namespace tavo::rest::preset_testing
