#include "rest/project/preset_resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <thread>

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
#include "rest/testing/rest_answers.h"
#include "runtime/scheduled_thread_pool.h"
#include "startup/testing/server_stack.h"

namespace tavo::rest {
namespace {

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
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// A video input that hands every subscriber one frame of the size the test sets, at once; none without a size.
class FrameInput final : public FakeComponent, public devices::VideoInputComponent {
 public:
  using FakeComponent::FakeComponent;
  std::atomic<int> width{1280};
  std::atomic<int> height{720};
  std::shared_ptr<input::FrameSource> getInput() override { return nullptr; }
  runtime::Stream<input::VideoFramePtr> getVideoStream() const override {
    int w = width.load();
    int h = height.load();
    return runtime::Stream<input::VideoFramePtr>([w, h](const runtime::SinkPtr<input::VideoFramePtr>& sink) {
      if (w > 0) sink->next(input::makeVideoFrame(cv::Mat(h, w, CV_8UC3, cv::Scalar(10, 120, 60)), 0));
    });
  }
  input::PTZSourceModifier& getPtzSourceModifier() override { throw std::logic_error("not faked"); }
  devices::MJPEGStreamer& getMjpegStreamer() override { throw std::logic_error("not faked"); }
};

std::string pngBase64(int width, int height) {
  std::vector<std::uint8_t> png;
  cv::imencode(".png", cv::Mat(height, width, CV_8UC3, cv::Scalar(200, 10, 10)), png);
  return core::encodeBase64(png);
}

cv::Size pictureSize(const std::string& base64) {
  auto bytes = core::decodeBase64(base64);
  auto picture = cv::imdecode(*bytes, cv::IMREAD_COLOR);
  return {picture.cols, picture.rows};
}

std::vector<GUIUpdateType> typesOf(const std::vector<live::GUIUpdate>& updates) {
  std::vector<GUIUpdateType> types;
  for (const auto& update : updates) types.push_back(update.type);
  return types;
}

// The preset resource over a real database, active project, device registry and preset service, served on
// loopback; cameras are recording controllers and the switcher a fake whose programme the test sets.
class PresetResourceTest : public http::testing::ServerTest {
 protected:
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
  void TearDown() override { client_.reset(); }

  template <typename Fake>
  void registerFake(ComponentId kind) {
    devices::testing::registerFakeKind<Fake>(stack_.factory, stack_.events, kind);
  }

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
    camera.device->setSwitcherInput(input);
    stack_.registry.persistDevice(*camera.device);
    camera.device->installNewDeviceComponent(ComponentId::INPUT_DUMMY, stack_.factory);
    camera.device->installNewDeviceComponent(ComponentId::CONTROLLER_SIMULATED_CROP, stack_.factory);
    camera.input = camera.device->getComponent<FrameInput>(devices::BaseKind::INPUT);
    camera.controller = camera.device->getComponent<FakeControllerComponent>(devices::BaseKind::CONTROLLER);
    camera.state = std::make_shared<ptz::testing::SettablePTZState>(clock_, timer_);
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
    db::PresetEntity preset(name);
    for (auto& command : commands) preset.addCommand(std::move(command));
    preset.setMetadata(std::move(metadata));
    preset.setProjectId(stack_.activeProject.getActiveProjectId());
    stack_.database->transactions().inTransaction([&] { stack_.presets.save(preset); });
    return *preset.getId();
  }
  std::optional<db::PresetEntity> stored(std::int64_t id) {
    return stack_.database->transactions().inReadOnlyTransaction(
        [&] { return stack_.activeProject.getPresetInActiveProject(id); });
  }
  db::MoveCameraToPositionPresetCommand moveOf(const Camera& camera, double pan) {
    return {camera.id(), pan, 0.1, 1.0};
  }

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

TEST_F(PresetResourceTest, AddStoresAFittedJpegAndAnnouncesIt) {
  store("Existing", {});
  json body = {
      {"name", "Speaker close"},
      {"previewBase64", pngBase64(1920, 1080)},
      {"commands",
       json::array({parseJson(db::toJson(db::PresetCommand(moveOf(camera_, 0.3))).dump()),
                    parseJson(db::toJson(db::PresetCommand(db::SetCameraGainPresetCommand{camera_.id(), 6.0})).dump()),
                    {{"type", "COMPSET"},
                     {"deviceId", camera_.id()},
                     {"settings", {{"type", "HEAD_DIRECTOR"}, {"enabled", true}}}}})},
      {"metadata", {{"role", "speaker"}, {"x", nullptr}}}};
  auto added = call(verb::post, "/add", body.dump());
  ASSERT_EQ(added.status, 204) << added.body;
  EXPECT_THAT(typesOf(stack_.gui.take()), ElementsAre(GUIUpdateType::PROJECT_UPDATED));
  EXPECT_THAT(
      events_.take(),
      ElementsAre(R"(preset_added {"change_settings_count":1,"command_count":3,"metadata_count":2,"preset_count":2})"));

  auto project = call(verb::get, "").status;  // no such route: the list comes with the project
  EXPECT_EQ(project, 404);
  auto presets = stack_.database->transactions().inReadOnlyTransaction(
      [&] { return stack_.activeProject.getActiveProject(false, true)->getPresets(); });
  ASSERT_EQ(presets.size(), 2u);
  const auto& preset = presets[1].getName() == "Speaker close" ? presets[1] : presets[0];
  EXPECT_EQ(preset.getMetadata(), (db::PresetEntity::Metadata{{"role", "speaker"}}));
  EXPECT_EQ(preset.getCommands().size(), 3u);
  EXPECT_EQ(pictureSize(preset.getPreviewBase64()), cv::Size(640, 360));
}

TEST_F(PresetResourceTest, RefusedAddsAndUpdatesStoreNothing) {
  auto id = store("Kept", {}, {{"role", "speaker"}});
  struct Case {
    verb method;
    std::string path;
    std::string body;
    int status;
    std::string message;
  };
  auto preview = pngBase64(64, 36);
  auto withName = [&](json body) { return body.dump(); };
  std::string large(2 * 1024 * 1024, 'x');
  auto commands = [&](std::size_t count) {
    auto list = json::array();
    for (std::size_t i = 0; i < count; ++i) {
      list.push_back(parseJson(db::toJson(db::PresetCommand(moveOf(camera_, 0.1))).dump()));
    }
    return list;
  };
  const std::string tooMany = "A preset has at most " + std::to_string(kMaxPresetCommands) + " commands";
  const std::vector<Case> cases = {
      {verb::post, "/add", "", 400, "Preset name is required"},
      {verb::post, "/add", withName({{"name", "   "}, {"previewBase64", preview}}), 400, "Preset name is required"},
      {verb::post, "/add", withName({{"name", "A"}, {"commands", json::array()}, {"metadata", json::object()}}), 400,
       "Preview image is required"},
      {verb::post, "/add", withName({{"name", "A"}, {"previewBase64", preview}, {"metadata", json::object()}}), 400,
       "Commands are required"},
      {verb::post, "/add", withName({{"name", "A"}, {"previewBase64", preview}, {"commands", json::array()}}), 400,
       "Metadata is required"},
      {verb::post, "/add",
       withName({{"name", "A"}, {"previewBase64", "%%%"}, {"commands", json::array()}, {"metadata", json::object()}}),
       400, "Preview image is invalid or too small"},
      {verb::put, "/" + std::to_string(id), "", 400, "Patch is required"},
      {verb::put, "/" + std::to_string(id + 100), "{}", 404, ""},
      {verb::put, "/" + std::to_string(id),
       withName({{"name", "Renamed"}, {"previewBase64", core::encodeBase64(large)}}), 400,
       "Preview image is too large"},
      {verb::delete_, "/" + std::to_string(id + 100), "", 404, ""},
      {verb::post, "/add",
       withName({{"name", "A"},
                 {"previewBase64", preview},
                 {"commands", commands(kMaxPresetCommands + 1)},
                 {"metadata", json::object()}}),
       400, tooMany},
      {verb::put, "/" + std::to_string(id), withName({{"commands", commands(1000)}}), 400, tooMany},
  };
  for (const auto& c : cases) {
    auto answer = call(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body.substr(0, 80);
    if (c.status == 400) {
      EXPECT_EQ(answer.body, c.message);
    }
  }
  EXPECT_THAT(stack_.gui.take(), IsEmpty());
  EXPECT_THAT(events_.take(), IsEmpty());
  EXPECT_EQ(stored(id)->getName(), "Kept");
  auto count = stack_.database->transactions().inReadOnlyTransaction(
      [&] { return stack_.activeProject.getActiveProject(false, true)->getPresets().size(); });
  EXPECT_EQ(count, 1u);
}

TEST_F(PresetResourceTest, UpdateChangesOnlyWhatTheBodyNamesAndDeleteAnnouncesLater) {
  auto id = store("Wide", {moveOf(camera_, 0.1)}, {{"role", "speaker"}});
  auto blankName = call(verb::put, "/" + std::to_string(id), R"({"name": "  "})");
  ASSERT_EQ(blankName.status, 200) << blankName.body;
  EXPECT_EQ(blankName.parsed()["name"], "Wide");
  EXPECT_EQ(blankName.parsed()["commands"].size(), 1u);
  EXPECT_THAT(typesOf(stack_.gui.take()), ElementsAre(GUIUpdateType::PROJECT_UPDATED));
  EXPECT_THAT(events_.take(), ElementsAre("preset_updated {}"));

  auto cleared = call(verb::put, "/" + std::to_string(id), R"({"name": "Close", "commands": [], "metadata": {}})");
  EXPECT_EQ(cleared.parsed()["name"], "Close");
  EXPECT_EQ(stored(id)->getCommands().size(), 0u);
  EXPECT_TRUE(stored(id)->getMetadata().empty());

  stack_.gui.take();
  EXPECT_EQ(call(verb::delete_, "/" + std::to_string(id)).status, 204);
  EXPECT_FALSE(stored(id));
  EXPECT_THAT(stack_.gui.take(), IsEmpty());  // 50 ms later
  std::this_thread::sleep_for(300ms);
  EXPECT_THAT(typesOf(stack_.gui.take()), ElementsAre(GUIUpdateType::PROJECT_UPDATED));
}

TEST_F(PresetResourceTest, CaptureAnswersTheCameraPositionAndAPreview) {
  auto answer = call(verb::post, "/capture/" + std::to_string(camera_.id()));
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto captured = answer.parsed();
  EXPECT_EQ(captured["name"], "");
  EXPECT_EQ(captured["metadata"], json::object());
  ASSERT_EQ(captured["commands"].size(), 1u);
  auto position = captured["commands"][0];
  EXPECT_EQ(position["type"], "CAMPOS");
  EXPECT_EQ(position["deviceId"], camera_.id());
  EXPECT_DOUBLE_EQ(position["pan"].get<double>(), 0.2);
  EXPECT_DOUBLE_EQ(position["tilt"].get<double>(), 0.1);
  EXPECT_DOUBLE_EQ(position["zoom"].get<double>(), 2 * std::atan(1.0 / 3.0));
  EXPECT_EQ(pictureSize(captured["previewBase64"]), cv::Size(640, 360));
  EXPECT_THAT(stack_.gui.take(), IsEmpty());

  camera_.ptz->setGainValue(12.0);
  camera_.input->width = 1280;
  camera_.input->height = 1024;
  auto withGain = call(verb::post, "/capture/" + std::to_string(camera_.id()) + "?gain=true").parsed();
  ASSERT_EQ(withGain["commands"].size(), 2u);
  EXPECT_EQ(withGain["commands"][1]["type"], "CAMGAIN");
  EXPECT_EQ(withGain["commands"][1]["gain"], 12.0);
  EXPECT_EQ(pictureSize(withGain["previewBase64"]), cv::Size(450, 360));

  camera_.ptz->setGainValue(std::nullopt);  // automatic
  auto automatic = call(verb::post, "/capture/" + std::to_string(camera_.id()) + "?gain=true").parsed();
  ASSERT_EQ(automatic["commands"].size(), 2u);
  EXPECT_EQ(automatic["commands"][1]["type"], "CAMGAIN");
  EXPECT_TRUE(automatic["commands"][1]["gain"].is_null());
}

TEST_F(PresetResourceTest, CaptureRefusalsNameTheDevice) {
  auto bare = stack_.registry.createDevice();
  auto stateless = addCamera("Cam 2", "CAM2");
  stateless.controller->setController(std::make_shared<ptz::testing::RecordingPTZController>(nullptr));
  auto disabled = addCamera("Cam 3", "CAM3");
  disabled.controller->setController(nullptr);
  auto inputOnly = stack_.registry.createDevice();
  inputOnly->installNewDeviceComponent(ComponentId::INPUT_DUMMY, stack_.factory);
  struct Case {
    std::int64_t id;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {bare->getId() + 100, 404, ""},
      {bare->getId(), 400, "No video input installed on device " + bare->toString()},
      {inputOnly->getId(), 400, "No controller installed on device " + inputOnly->toString()},
      {disabled.id(), 400, "No active PTZ controller on device " + disabled.device->toString()},
      {stateless.id(), 400, "PTZ state is missing, stale, or was not read successfully"},
  };
  for (const auto& c : cases) {
    auto answer = call(verb::post, "/capture/" + std::to_string(c.id));
    EXPECT_EQ(answer.status, c.status) << c.id;
    if (c.status == 400) {
      EXPECT_EQ(answer.body, c.message);
    }
  }
  camera_.input->width = 0;
  auto silent = call(verb::post, "/capture/" + std::to_string(camera_.id()));
  EXPECT_EQ(silent.status, 400);
  EXPECT_EQ(silent.body, "No video frame received from device " + camera_.device->toString());
}

TEST_F(PresetResourceTest, OverwriteTakesTheCameraAndKeepsNameTagsAndSettings) {
  db::ChangeComponentSettingsCommand settings{camera_.id(), records::HeadTrackingDirectorComponentSettingsPatch{}};
  auto id = store("Lectern", {moveOf(camera_, -0.4), db::SetCameraGainPresetCommand{camera_.id(), 3.0}, settings},
                  {{"role", "speaker"}});
  camera_.ptz->setGainValue(9.0);
  auto answer = call(verb::post, "/" + std::to_string(id) + "/overwrite");
  ASSERT_EQ(answer.status, 204) << answer.body;
  auto preset = stored(id);
  EXPECT_EQ(preset->getName(), "Lectern");
  EXPECT_EQ(preset->getMetadata(), (db::PresetEntity::Metadata{{"role", "speaker"}}));
  ASSERT_EQ(preset->getCommands().size(), 3u);
  auto position = std::get<db::MoveCameraToPositionPresetCommand>(preset->getCommands()[0]);
  EXPECT_DOUBLE_EQ(*position.pan, 0.2);
  EXPECT_EQ(std::get<db::SetCameraGainPresetCommand>(preset->getCommands()[1]).gain, 9.0);
  EXPECT_EQ(preset->getCommands()[2], db::PresetCommand(settings));
  EXPECT_EQ(camera_.ptz->moves().size(), 1u);  // executed once
  EXPECT_THAT(events_.take(), ElementsAre("preset_updated {}"));

  auto other = addCamera("Cam 2", "CAM2");
  auto settingsOnly = store("Settings", {settings});
  auto twoCameras = store("Both", {moveOf(camera_, 0), moveOf(other, 0)});
  auto sameTwice = store("Twice", {moveOf(camera_, 0), moveOf(camera_, 0.5)});
  EXPECT_EQ(call(verb::post, "/" + std::to_string(id + 100) + "/overwrite").status, 404);
  EXPECT_EQ(call(verb::post, "/" + std::to_string(settingsOnly) + "/overwrite").status, 404);
  auto multiple = call(verb::post, "/" + std::to_string(twoCameras) + "/overwrite");
  EXPECT_EQ(multiple.status, 400);
  EXPECT_EQ(multiple.body, "Multiple devices found");
  EXPECT_EQ(call(verb::post, "/" + std::to_string(sameTwice) + "/overwrite").status, 204);
}

TEST_F(PresetResourceTest, PlayReapplyAndTheActivePresets) {
  EXPECT_EQ(call(verb::get, "/active").body, "{}");
  auto reapplyNone = call(verb::post, "/reapply/" + std::to_string(camera_.id()));
  EXPECT_EQ(reapplyNone.status, 400);
  EXPECT_EQ(reapplyNone.body,
            "There is no active preset for device " + std::to_string(camera_.id()) + ". Play a preset first.");

  auto id = store("Wide", {moveOf(camera_, 0.2)});
  camera_.state->setPosition(PTZPosition(0.2, 0.1, 1.0));
  auto played = call(verb::post, "/" + std::to_string(id) + "/play?speed=0.5");
  ASSERT_EQ(played.status, 200) << played.body;
  EXPECT_EQ(played.body, R"([{"successful":true,"message":"Camera moved to position"}])");
  EXPECT_EQ(camera_.ptz->moves().back().speed, 0.5);
  auto active = call(verb::get, "/active").parsed();
  EXPECT_EQ(active[std::to_string(camera_.id())],
            parseJson(R"({"id":)" + std::to_string(id) +
                      R"(,"automatic":false,"maxAppliedCommands":1,"trackingSinceUnapplied":true,"applied":true})"));

  switcher_.connect({"CAM1"});
  EXPECT_EQ(call(verb::post, "/" + std::to_string(id) + "/play").body,
            R"([{"successful":false,"message":"Camera is live"}])");
  EXPECT_EQ(call(verb::post, "/reapply/" + std::to_string(camera_.id()) + "?force=true").body,
            R"([{"successful":true,"message":"Camera moved to position"}])");
  EXPECT_EQ(camera_.ptz->moves().back().speed, -1.0);
  EXPECT_EQ(call(verb::post, "/" + std::to_string(id + 100) + "/play").status, 404);

  EXPECT_EQ(call(verb::delete_, "/" + std::to_string(id)).status, 204);
  auto gone = call(verb::post, "/reapply/" + std::to_string(camera_.id()));
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(gone.body, "Couldn't find active preset in database!");
}

TEST_F(PresetResourceTest, RandomPlayChoosesByTagsAmongPlayablePresets) {
  auto other = addCamera("Cam 2", "CAM2");
  store("Speaker A", {moveOf(camera_, 0.1)}, {{"role", "speaker"}});
  store("Speaker B", {moveOf(other, 0.2)}, {{"role", "speaker"}, {"stage", "side"}});
  store("Audience", {moveOf(other, 0.3)}, {{"role", "audience"}});
  auto included =
      "&includedDeviceIds=" + std::to_string(camera_.id()) + "&includedDeviceIds=" + std::to_string(other.id());
  struct Case {
    std::string query;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", 400, "metadataRequired is required"},
      {"?metadataRequired=role=speaker", 400, "includedDeviceIds is required"},
      {"?metadataExcluded=oops", 400, "metadataExcluded must be provided as key=value;key2=value2, got: 'oops'"},
      {"?metadataRequired=role=nobody" + included, 404, ""},
      {"?metadataRequired=role=speaker&includedDeviceIds=999", 404, ""},
  };
  for (const auto& c : cases) {
    auto answer = call(verb::post, "/playRandom" + c.query);
    EXPECT_EQ(answer.status, c.status) << c.query;
    if (c.status == 400) {
      EXPECT_EQ(answer.body, c.message);
    }
  }

  auto both = call(verb::post, "/playRandom?metadataRequired=role=speaker&numberOfDevicesToMove=3" + included);
  ASSERT_EQ(both.status, 200) << both.body;
  EXPECT_EQ(both.parsed().size(), 2u);
  EXPECT_EQ(camera_.ptz->moves().size(), 1u);
  EXPECT_EQ(other.ptz->moves().size(), 1u);

  auto excluded = call(verb::post, "/playRandom?metadataRequired=role=speaker&metadataExcluded=stage=side" + included);
  EXPECT_EQ(excluded.parsed().size(), 1u);
  EXPECT_EQ(camera_.ptz->moves().size(), 2u);
  EXPECT_EQ(call(verb::post, "/playRandom?metadataRequired=role=speaker&numberOfDevicesToMove=0" + included).body,
            "[]");

  // A camera on preview is only kept out on request.
  switcher_.connect({}, {"CAM1", "CAM2"});
  EXPECT_EQ(call(verb::post, "/playRandom?metadataRequired=role=speaker&disallowPreview=true" + included).status, 404);
  EXPECT_EQ(call(verb::post, "/playRandom?metadataRequired=role=speaker" + included).status, 200);
}

TEST_F(PresetResourceTest, GainControlSwitchAndQuickEditLeases) {
  EXPECT_EQ(call(verb::get, "/gaincontrol").body, "false");
  EXPECT_EQ(call(verb::post, "/gaincontrol?enabled=true").status, 204);
  EXPECT_EQ(call(verb::get, "/gaincontrol").body, "true");
  EXPECT_EQ(call(verb::post, "/gaincontrol").status, 204);
  EXPECT_EQ(call(verb::get, "/gaincontrol").body, "false");

  auto first = call(verb::post, "/quick-edit/protection/" + std::to_string(camera_.id()));
  ASSERT_EQ(first.status, 200) << first.body;
  auto second = call(verb::post, "/quick-edit/protection/" + std::to_string(camera_.id())).parsed();
  std::string lease = first.parsed()["leaseId"];
  EXPECT_EQ(lease.size(), 36u);
  EXPECT_NE(lease, second["leaseId"].get<std::string>());
  EXPECT_EQ(quickEdit_.leaseCount(), 2u);
  EXPECT_EQ(call(verb::post, "/quick-edit/protection/" + std::to_string(camera_.id() + 100)).status, 404);

  auto invalid = call(verb::delete_, "/quick-edit/protection/abc");
  EXPECT_EQ(invalid.status, 400);
  EXPECT_EQ(invalid.body, "Invalid quick-edit protection lease");
  EXPECT_EQ(call(verb::delete_, "/quick-edit/protection/" + lease).status, 204);
  EXPECT_EQ(call(verb::delete_, "/quick-edit/protection/" + lease).status, 204);
  EXPECT_EQ(call(verb::delete_, "/quick-edit/protection/00000000-0000-0000-0000-000000000000").status, 204);
  EXPECT_EQ(quickEdit_.leaseCount(), 1u);
  EXPECT_TRUE(quickEdit_.isProtected(camera_.id()));
}

}  // namespace
}  // namespace tavo::rest
