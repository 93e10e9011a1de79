#include "rest/devices/device_resource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "analytics/testing/recording_usage_analytics.h"
#include "core/base64.h"
#include "core/disabled_analytics_service.h"
#include "core/memory_preference_store.h"
#include "devices/component_roles.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/fake_role_components.h"
#include "devices/testing/log_capture.h"
#include "devices/unavailable_component.h"
#include "http/test_server.h"
#include "ptz/testing/recording_ptz_controller.h"
#include "rest/testing/rest_answers.h"
#include "startup/testing/fake_services.h"

namespace tavo::rest {
namespace {

using analytics::testing::RecordingUsageAnalytics;
using devices::BaseKind;
using devices::ComponentId;
using devices::testing::FakeSettings;
using devices::testing::LogCapture;
using http::testing::bhttp::verb;
using live::GUIUpdateType;
using rest::testing::Answer;
using json = nlohmann::ordered_json;
using rest::testing::parseJson;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The device resource on a registry of fake components, served by a real HTTP server on loopback through the
// REST frame. INPUT_MJPEG and CONTROLLER_SONY_CGI have no fake: they load as placeholders with raw settings,
// which is how the secrets of their settings are tested.
class DeviceResourceTest : public http::testing::ServerTest {
 protected:
  void SetUp() override {
    devices::testing::registerFakeKinds(
        bench_.factory, bench_.log,
        {ComponentId::INPUT_NDI, ComponentId::INPUT_DUMMY, ComponentId::PERSON_TRACKER, ComponentId::HORSE_TRACKER,
         ComponentId::CONTROLLER_SONY_VISCA, ComponentId::CONTROLLER_PANASONIC});
    resource_ = std::make_shared<DeviceResource>(bench_.registry, bench_.factory, bench_.store, recovery_, events_);
    resource_->registerRoutes(api_);
    client_.emplace(start());
  }

  Answer call(verb method, const std::string& target, std::string body = "") {
    return rest::testing::call(*client_, method, target, std::move(body));
  }
  // A new device through the API with the given components installed; its id.
  std::int64_t deviceWith(const std::string& components = "") {
    auto id = call(verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
    if (!components.empty()) {
      EXPECT_EQ(call(verb::post, path(id, "/add"), components).status, 200);
    }
    events_.take();
    bench_.log->take();
    bench_.gui.take();
    return id;
  }
  static std::string path(std::int64_t id, const std::string& rest = "") {
    return "/api/devices/" + std::to_string(id) + rest;
  }
  std::shared_ptr<devices::testing::FakeComponent> installed(std::int64_t id, BaseKind kind) {
    return bench_.installed(*bench_.registry.getDevice(id), kind);
  }
  // The stored settings document of the device's row.
  json storedComponents(std::int64_t id) { return parseJson(*bench_.store.row(id)->components); }
  // The recovery record's devices with their enabled components; none before the first save.
  std::optional<std::vector<core::RecoveryDeviceDto>> recoveryRecord() {
    auto text = preferenceStore_.node(core::RecoveryService::kNodePath).get("sources");
    if (!text) return std::nullopt;
    auto bytes = core::decodeBase64(*text);
    return core::RecoveryService::decodeDevices(std::string(bytes->begin(), bytes->end()));
  }

  devices::testing::DeviceTestBench bench_;
  core::MemoryPreferenceStore preferenceStore_;
  core::DisabledAnalyticsService analyticsSwitch_;
  preferences::PreferencesService preferences_{preferenceStore_, analyticsSwitch_};
  core::testing::FakeSwitcherService switcher_;
  core::testing::FakeAutoCutService autoCut_;
  core::testing::FakeSwitcherInitialization switcherInitialization_;
  core::RecoveryService recovery_{preferenceStore_, bench_.registry, switcher_,
                                  autoCut_,         preferences_,    switcherInitialization_};
  RecordingUsageAnalytics events_;
  RestApi api_{router(), "/api"};
  std::shared_ptr<DeviceResource> resource_;
  std::optional<http::testing::TestClient> client_;
};

TEST_F(DeviceResourceTest, NewDeviceIsListedReadRenamedAndRemoved) {
  auto added = call(verb::post, "/api/devices/add");
  ASSERT_EQ(added.status, 200);
  auto device = added.parsed();
  std::vector<std::string> keys;
  for (const auto& [key, value] : device.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("id", "name", "switcherInput", "components", "feedback"));
  EXPECT_EQ(device["name"], "New Device");
  EXPECT_EQ(device["switcherInput"], "");
  EXPECT_EQ(device["components"].size(), 34u);
  for (const auto& [key, value] : device["components"].items()) EXPECT_TRUE(value.is_null()) << key;
  EXPECT_EQ(device["feedback"], json::object());
  auto id = device["id"].get<std::int64_t>();
  EXPECT_THAT(events_.take(), ElementsAre(R"(device_created {"device_count":1})"));
  EXPECT_EQ(bench_.gui.take().at(0).type, GUIUpdateType::DEVICES_UPDATED);

  auto renamed = call(verb::put, path(id), R"({"name": "Stage left", "switcherInput": "3"})");
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  EXPECT_EQ(renamed.parsed()["name"], "Stage left");
  EXPECT_EQ(bench_.store.row(id)->name, "Stage left");
  EXPECT_EQ(bench_.store.row(id)->switcherInput, "3");
  EXPECT_THAT(events_.take(), IsEmpty());

  auto listed = call(verb::get, "/api/devices");
  ASSERT_EQ(listed.status, 200);
  ASSERT_EQ(listed.parsed().size(), 1u);
  EXPECT_EQ(listed.parsed()[0], call(verb::get, path(id)).parsed());
  EXPECT_EQ(listed.parsed()[0]["switcherInput"], "3");

  // An empty text unbinds; a missing one leaves the binding.
  EXPECT_EQ(call(verb::put, path(id), R"({"name": "Stage"})").parsed()["switcherInput"], "3");
  EXPECT_EQ(call(verb::put, path(id), R"({"switcherInput": ""})").parsed()["switcherInput"], "");

  EXPECT_EQ(call(verb::post, path(id, "/add"), R"(["INPUT_NDI"])").status, 200);
  events_.take();
  auto removed = call(verb::delete_, path(id));
  ASSERT_EQ(removed.status, 200);
  EXPECT_EQ(removed.parsed()["components"]["ndiInput"], json({{"value", "default"}}));
  EXPECT_THAT(events_.take(), ElementsAre(R"(device_deleted {"device_count":0})"));
  EXPECT_FALSE(bench_.store.row(id));
  EXPECT_EQ(call(verb::get, path(id)).status, 404);
  EXPECT_EQ(call(verb::get, "/api/devices").body, "[]");
}

TEST_F(DeviceResourceTest, RefusalsHaveTheirStatusAndMessageAndChangeNothing) {
  auto id = deviceWith(R"(["PERSON_TRACKER"])");
  auto before = call(verb::get, path(id)).body;
  auto writesBefore = bench_.store.changedRows();
  auto text = bench_.registry.getDevice(id)->toString();
  const std::string notInstalled = " is not installed on device " + text;
  struct Case {
    verb method;
    std::string target;
    std::string body;
    int status;
    std::string answer;  // the whole body, or its start when it ends with "..."
  };
  const Case cases[] = {
      // Unknown device: 404, before any component check.
      {verb::get, path(99), "", 404, "Device not found"},
      {verb::put, path(99), "{}", 404, "Device not found"},
      {verb::delete_, path(99), "", 404, "Device not found"},
      {verb::post, path(99, "/add"), R"(["INPUT_NDI"])", 404, "Device not found"},
      {verb::delete_, path(99, "/HORSE_TRACKER"), "", 404, "Device not found"},
      {verb::post, path(99, "/HORSE_TRACKER/enable"), "", 404, "Device not found"},
      {verb::post, path(99, "/HORSE_TRACKER/disable"), "", 404, "Device not found"},
      {verb::post, path(99, "/HORSE_TRACKER/reset"), "", 404, "Device not found"},
      // Path parameters that do not convert.
      {verb::get, "/api/devices/seven", "", 404, R"(Path parameter id is not an integer: "seven")"},
      {verb::post, path(id, "/person_tracker/enable"), "", 404,
       R"(Path parameter component names no known constant: "person_tracker")"},
      {verb::delete_, path(id, "/NO_SUCH_KIND"), "", 404,
       R"(Path parameter component names no known constant: "NO_SUCH_KIND")"},
      // Installed with another kind of the same base kind.
      {verb::delete_, path(id, "/HORSE_TRACKER"), "", 400, "The requested component HORSE_TRACKER" + notInstalled},
      {verb::post, path(id, "/HORSE_TRACKER/enable"), "", 400, "The requested component HORSE_TRACKER" + notInstalled},
      {verb::post, path(id, "/INPUT_NDI/disable"), "", 400, "The requested component INPUT_NDI" + notInstalled},
      {verb::post, path(id, "/INPUT_NDI/reset"), "", 400, "The requested component INPUT_NDI" + notInstalled},
      // Bodies.
      {verb::put, path(id), "", 400, "Request body must not be null"},
      {verb::put, path(id), "null", 400, "Request body must not be null"},
      {verb::put, path(99), "null", 400, "Request body must not be null"},
      {verb::put, path(id), "{\"name\": ", 400, "Invalid JSON body: ..."},
      {verb::put, path(id), "[]", 400, "Invalid request body: ..."},
      {verb::put, path(id), R"({"name": 7})", 400, "Invalid request body: ..."},
      {verb::put, path(id), R"({"uninstall": "yes"})", 400, "Invalid request body: ..."},
      {verb::put, path(id), R"({"patch": {"ndiInput": "x"}})", 400, "Invalid request body: ..."},
      // Longer than the database's columns: refused before anything is applied.
      {verb::put, path(id), R"({"name": ")" + std::string(256, 'n') + R"(", "switcherInput": "side-effect"})", 400,
       "name must be at most 255 characters long"},
      {verb::put, path(id), R"({"switcherInput": ")" + std::string(256, 's') + R"("})", 400,
       "switcherInput must be at most 255 characters long"},
      {verb::post, path(id, "/add"), "", 400, "Component id list must be non-empty"},
      {verb::post, path(id, "/add"), "[]", 400, "Component id list must be non-empty"},
      {verb::post, path(99, "/add"), "[]", 400, "Component id list must be non-empty"},
      {verb::post, path(id, "/add"), R"(["INPUT_NDI", null])", 400, "Component id list must not contain null"},
      {verb::post, path(id, "/add"), R"(["INPUT_NDI", "input_ndi"])", 400, "Invalid request body: ..."},
      {verb::post, path(id, "/add"), R"({"id": "INPUT_NDI"})", 400, "Invalid request body: ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.body);
    auto answer = call(c.method, c.target, c.body);
    EXPECT_EQ(answer.status, c.status);
    if (c.answer.ends_with("...")) {
      EXPECT_TRUE(answer.body.starts_with(c.answer.substr(0, c.answer.size() - 3))) << answer.body;
    } else {
      EXPECT_EQ(answer.body, c.answer);
    }
  }
  EXPECT_EQ(call(verb::get, path(id)).body, before);
  EXPECT_THAT(events_.take(), IsEmpty());
  EXPECT_FALSE(recoveryRecord());
  EXPECT_EQ(bench_.store.changedRows(), writesBefore);
}

TEST_F(DeviceResourceTest, RefusedLookUpWarnsOnceItselfAndOnceInTheErrorMapping) {
  auto id = deviceWith(R"(["HORSE_TRACKER"])");
  LogCapture log;
  EXPECT_EQ(call(verb::post, path(id, "/PERSON_TRACKER/enable")).status, 400);
  auto message = "The requested component PERSON_TRACKER is not installed on device Device{id=" + std::to_string(id) +
                 ", name=New Device, components=[HORSE_TRACKER]}";
  EXPECT_EQ(log.matching(message).size(), 2u);
  EXPECT_EQ(log.matching("Enabling component PERSON_TRACKER on device " + std::to_string(id)).size(), 1u);
}

TEST_F(DeviceResourceTest, AddingComponentsInstallsThemInOrderStoresOnceAndReportsEach) {
  auto id = deviceWith();
  auto answer = call(verb::post, path(id, "/add"), R"(["INPUT_NDI", "PERSON_TRACKER"])");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.parsed()["components"]["ndiInput"], json({{"value", "default"}}));
  EXPECT_EQ(answer.parsed()["components"]["personTracker"], json({{"value", "default"}}));
  EXPECT_EQ(answer.parsed()["feedback"], parseJson(R"({"INPUT_NDI": {"state": "OFF", "message": null},
                            "PERSON_TRACKER": {"state": "OFF", "message": null}})"));
  EXPECT_THAT(events_.take(), ElementsAre(R"(component_added {"componentId":"INPUT_NDI","device_count":1})",
                                          R"(component_added {"componentId":"PERSON_TRACKER","device_count":1})"));
  EXPECT_THAT(bench_.store.changedRows(), ElementsAre(id));
  EXPECT_EQ(storedComponents(id), answer.parsed()["components"]);

  // Of two inputs the later one stays.
  auto inputs = call(verb::post, path(id, "/add"), R"(["INPUT_NDI", "INPUT_DUMMY"])").parsed();
  EXPECT_TRUE(inputs["components"]["ndiInput"].is_null());
  EXPECT_EQ(inputs["components"]["dummyInput"], json({{"value", "default"}}));
}

TEST_F(DeviceResourceTest, ReplacedControllerGetsItsSettingsBackWhenAddedAgain) {
  auto id = deviceWith(R"(["CONTROLLER_SONY_VISCA"])");
  ASSERT_EQ(call(verb::put, path(id), R"({"patch": {"sonyViscaController": {"value": "camera 2"}}})").status, 200);
  bench_.log->take();

  auto panasonic = call(verb::post, path(id, "/add"), R"(["CONTROLLER_PANASONIC"])").parsed();
  EXPECT_TRUE(panasonic["components"]["sonyViscaController"].is_null());
  EXPECT_EQ(panasonic["components"]["panasonicController"], json({{"value", "default"}}));
  EXPECT_THAT(bench_.log->take(), ::testing::Contains("CONTROLLER_SONY_VISCA.onUninstall"));

  auto visca = call(verb::post, path(id, "/add"), R"(["CONTROLLER_SONY_VISCA"])").parsed();
  EXPECT_EQ(visca["components"]["sonyViscaController"], json({{"value", "camera 2"}}));
  EXPECT_EQ(storedComponents(id)["sonyViscaController"], json({{"value", "camera 2"}}));
}

TEST_F(DeviceResourceTest, UpdatesFollowTheSettingsDocument) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> keysAfter;  // the non-null component keys of the answer
  };
  const Case cases[] = {
      {"empty object", "{}", {"ndiInput", "personTracker"}},
      {"uninstall without patch", R"({"uninstall": true})", {"ndiInput", "personTracker"}},
      {"patch without uninstall", R"({"patch": {"ndiInput": {"value": "new"}}})", {"ndiInput", "personTracker"}},
      {"uninstall with patch", R"({"patch": {"ndiInput": {"value": "new"}}, "uninstall": true})", {"ndiInput"}},
      {"uninstall false", R"({"patch": {"ndiInput": null}, "uninstall": false})", {"ndiInput", "personTracker"}},
      {"other input replaces", R"({"patch": {"dummyInput": {"value": "d"}}})", {"dummyInput", "personTracker"}},
      {"everything empty", R"({"patch": {}, "uninstall": true})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = deviceWith(R"(["INPUT_NDI", "PERSON_TRACKER"])");
    auto answer = call(verb::put, path(id), c.body);
    ASSERT_EQ(answer.status, 200) << answer.body;
    std::vector<std::string> keys;
    auto components = answer.parsed()["components"];
    for (const auto& [key, value] : components.items()) {
      if (!value.is_null()) keys.push_back(key);
    }
    EXPECT_EQ(keys, c.keysAfter);
    EXPECT_EQ(storedComponents(id), answer.parsed()["components"]);
    // Stored and announced even when nothing changed.
    auto updates = bench_.gui.take();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back(), live::GUIUpdate::forDevice(GUIUpdateType::COMPONENTS_UPDATED, id));
    EXPECT_THAT(events_.take(), IsEmpty());
  }
}

TEST_F(DeviceResourceTest, EnableDisableAndResetAnswerNoContentReportAndKeepTheRecoveryRecord) {
  auto id = deviceWith(R"(["INPUT_NDI", "PERSON_TRACKER"])");
  ASSERT_EQ(call(verb::put, path(id), R"({"patch": {"personTracker": {"value": "tuned"}}})").status, 200);
  bench_.log->take();
  using Record = std::vector<core::RecoveryDeviceDto>;

  for (int round = 0; round < 2; ++round) {  // enabling an enabled component still answers and reports
    auto enabled = call(verb::post, path(id, "/PERSON_TRACKER/enable"));
    EXPECT_EQ(enabled.status, 204);
    EXPECT_EQ(enabled.body, "");
    EXPECT_THAT(events_.take(), ElementsAre(R"(component_enabled {"componentId":"PERSON_TRACKER"})"));
    EXPECT_EQ(recoveryRecord(), (Record{{id, {ComponentId::PERSON_TRACKER}}}));
  }
  EXPECT_THAT(bench_.log->take(), ElementsAre("PERSON_TRACKER.setEnabled(true)", "PERSON_TRACKER.setEnabled(true)"));

  auto disabled = call(verb::post, path(id, "/PERSON_TRACKER/disable"));
  EXPECT_EQ(disabled.status, 204);
  EXPECT_EQ(disabled.body, "");
  EXPECT_THAT(events_.take(), ElementsAre(R"(component_disabled {"componentId":"PERSON_TRACKER"})"));
  EXPECT_EQ(recoveryRecord(), (Record{{id, {}}}));

  auto reset = call(verb::post, path(id, "/PERSON_TRACKER/reset"));
  EXPECT_EQ(reset.status, 204);
  EXPECT_EQ(reset.body, "");
  EXPECT_THAT(events_.take(), ElementsAre(R"(component_reset {"componentId":"PERSON_TRACKER"})"));
  EXPECT_EQ(installed(id, BaseKind::TRACKER)->value(), "default");
  EXPECT_EQ(storedComponents(id)["personTracker"], json({{"value", "default"}}));
}

TEST_F(DeviceResourceTest, DeletingAComponentUninstallsStoresAndReports) {
  auto id = deviceWith(R"(["INPUT_NDI", "PERSON_TRACKER"])");
  auto answer = call(verb::delete_, path(id, "/INPUT_NDI"));
  ASSERT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.parsed()["components"]["ndiInput"].is_null());
  EXPECT_EQ(answer.parsed()["feedback"].size(), 1u);
  EXPECT_TRUE(storedComponents(id)["ndiInput"].is_null());
  EXPECT_THAT(events_.take(), ElementsAre(R"(component_deleted {"componentId":"INPUT_NDI","device_count":1})"));
  auto updates = bench_.gui.take();
  EXPECT_EQ(
      std::count(updates.begin(), updates.end(), live::GUIUpdate::forDevice(GUIUpdateType::COMPONENTS_UPDATED, id)), 2);
}

TEST_F(DeviceResourceTest, PasswordsAreNeverAnsweredNorLoggedAndKeptWhenAnUpdateLeavesThemOut) {
  auto id = deviceWith();
  LogCapture log;
  auto mjpeg = [](const std::string& credentials) {
    return R"({"patch": {"mjpegInput": {"descriptor": {"ip": "http://cam/stream", "credentials": )" + credentials +
           "}}}}";
  };
  auto answer = call(verb::put, path(id), mjpeg(R"({"username": "admin", "password": "s3cret"})"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto shown = answer.parsed()["components"]["mjpegInput"];
  EXPECT_EQ(shown["descriptor"]["credentials"], parseJson(R"({"username": "admin", "password": null})"));
  auto stored = [&] { return storedComponents(id)["mjpegInput"]["descriptor"]["credentials"]; };
  EXPECT_EQ(stored()["password"], "s3cret");

  // What the client was shown goes back unchanged, and so does a body without the key.
  auto back = call(verb::put, path(id), json({{"patch", {{"mjpegInput", shown}}}}).dump());
  EXPECT_EQ(back.parsed()["components"]["mjpegInput"], shown);
  EXPECT_EQ(stored()["password"], "s3cret");
  call(verb::put, path(id), mjpeg(R"({"username": "operator"})"));
  EXPECT_EQ(stored(), parseJson(R"({"username": "operator", "password": "s3cret"})"));

  // A new password replaces it; dropping the credentials drops it.
  call(verb::put, path(id), mjpeg(R"({"username": "operator", "password": "other"})"));
  EXPECT_EQ(stored()["password"], "other");
  EXPECT_TRUE(call(verb::get, path(id))
                  .parsed()["components"]["mjpegInput"]["descriptor"]["credentials"]["password"]
                  .is_null());
  call(verb::put, path(id), mjpeg("null"));
  EXPECT_TRUE(stored().is_null());

  // A password in the camera's address is withheld the same way.
  auto withLogin = [](const std::string& address) {
    return R"({"patch": {"mjpegInput": {"descriptor": {"ip": ")" + address + R"(", "credentials": null}}}})";
  };
  auto storedAddress = [&] { return storedComponents(id)["mjpegInput"]["descriptor"]["ip"]; };
  auto addressShown = call(verb::put, path(id), withLogin("http://u:s3cret@cam:8080/stream"));
  EXPECT_EQ(addressShown.parsed()["components"]["mjpegInput"]["descriptor"]["ip"], "http://u@cam:8080/stream");
  EXPECT_EQ(call(verb::get, path(id)).parsed()["components"]["mjpegInput"]["descriptor"]["ip"],
            "http://u@cam:8080/stream");
  call(verb::put, path(id), withLogin("http://u@cam:8080/stream"));
  EXPECT_EQ(storedAddress(), "http://u:s3cret@cam:8080/stream");
  call(verb::put, path(id), withLogin("http://u@cam:8081/stream"));
  EXPECT_EQ(storedAddress(), "http://u@cam:8081/stream");

  EXPECT_TRUE(log.contains("Updating device " + std::to_string(id) + " with request UpdateDeviceRequest[name=null"));
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find("other"), std::string::npos) << line;
  }
}

TEST_F(DeviceResourceTest, StoreFailuresAnswer500) {
  // Without an active project the request clashes with the state of the server, which is no fault of it.
  bench_.store.setActiveProject(std::nullopt);
  auto noProject = call(verb::post, "/api/devices/add");
  EXPECT_EQ(noProject.status, 409);
  EXPECT_EQ(noProject.body, "There is no active project");
  EXPECT_THAT(events_.take(), IsEmpty());
  bench_.store.setActiveProject(1);

  auto id = deviceWith();
  auto before = call(verb::get, path(id)).body;
  bench_.store.setFailing(true);
  EXPECT_EQ(call(verb::post, path(id, "/add"), R"(["INPUT_NDI"])").status, 500);
  EXPECT_EQ(call(verb::put, path(id), R"({"name": "x", "switcherInput": "side-effect"})").status, 500);
  EXPECT_EQ(call(verb::delete_, path(id)).status, 500);
  EXPECT_TRUE(bench_.registry.getDevice(id));
  // What the database refused is undone in memory too, so nothing of it reaches a later successful write.
  EXPECT_EQ(call(verb::get, path(id)).body, before);
  bench_.store.setFailing(false);
  EXPECT_EQ(call(verb::put, path(id), R"({"name": "y"})").status, 200);
  auto stored = bench_.store.row(id);
  EXPECT_EQ(stored->name, "y");
  EXPECT_NE(stored->switcherInput, "side-effect");
  EXPECT_TRUE(storedComponents(id).value("ndiInput", json()).is_null());
}

TEST_F(DeviceResourceTest, ChangesRunUnderTheDeviceLock) {
  auto id = deviceWith();
  // While the component installs, another thread asks for the device's lock and must wait for the request.
  std::future<void> other;
  bool otherRanDuringInstall = true;
  bench_.factory.registerComponent(ComponentId::RECORDER, [&]() -> std::shared_ptr<devices::Component> {
    auto component = std::make_shared<devices::testing::FakeComponent>(ComponentId::RECORDER, bench_.log);
    component->onInstallHook = [&](devices::testing::FakeComponent&) {
      other = std::async(std::launch::async, [&] { bench_.registry.withDeviceLock(id, [] {}); });
      otherRanDuringInstall = other.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
    };
    return component;
  });
  EXPECT_EQ(call(verb::post, path(id, "/add"), R"(["RECORDER"])").status, 200);
  EXPECT_FALSE(otherRanDuringInstall);
  EXPECT_EQ(other.wait_for(std::chrono::seconds(2)), std::future_status::ready);
}

// Look-ups of the device resource frame, called directly.
class BaseDeviceResourceTest : public ::testing::Test {
 protected:
  // A video input role for the role look-up; the fake of INPUT_AUDIO is none.
  class FakeVideoInput final : public devices::testing::FakeComponent, public devices::InputComponent {
   public:
    using FakeComponent::FakeComponent;
  };

  void SetUp() override {
    devices::testing::registerFakeKinds(bench_.factory, bench_.log, {ComponentId::INPUT_AUDIO});
    bench_.factory.registerComponent(ComponentId::INPUT_NDI,
                                     [log = bench_.log]() -> std::shared_ptr<devices::Component> {
                                       return std::make_shared<FakeVideoInput>(ComponentId::INPUT_NDI, log);
                                     });
    device_ = bench_.registry.createDevice();
  }
  std::shared_ptr<devices::Component> requireVideoInput() {
    return frame_.requireRole<FakeVideoInput>(*device_, BaseKind::INPUT, "No video input installed on device ");
  }

  devices::testing::DeviceTestBench bench_;
  BaseDeviceResource frame_{bench_.registry};
  std::shared_ptr<devices::Device> device_;
};

TEST_F(BaseDeviceResourceTest, FindsTheDeviceAndOnlyTheRequestedKindOrRole) {
  EXPECT_EQ(frame_.requireDevice(device_->getId()), device_);
  EXPECT_THROW(frame_.requireDevice(device_->getId() + 1), NotFoundError);

  LogCapture log;
  const auto expectRefusal = [&](const std::function<void()>& lookUp, const std::string& message) {
    log.clear();
    try {
      lookUp();
      ADD_FAILURE() << "accepted: " << message;
    } catch (const BadRequestError& error) {
      EXPECT_EQ(error.what(), message);
      EXPECT_EQ(log.matching(message).size(), 1u) << message;
    }
  };
  expectRefusal([&] { requireVideoInput(); }, "No video input installed on device " + device_->toString());
  device_->installNewDeviceComponent(ComponentId::INPUT_AUDIO, bench_.factory);
  expectRefusal([&] { requireVideoInput(); }, "No video input installed on device " + device_->toString());
  expectRefusal([&] { frame_.requireComponent(*device_, ComponentId::INPUT_NDI); },
                "The requested component INPUT_NDI is not installed on device Device{id=" +
                    std::to_string(device_->getId()) + ", name=New Device, components=[INPUT_AUDIO]}");
  EXPECT_EQ(frame_.requireComponent(*device_, ComponentId::INPUT_AUDIO)->getId(), ComponentId::INPUT_AUDIO);

  device_->installNewDeviceComponent(ComponentId::INPUT_NDI, bench_.factory);
  EXPECT_EQ(requireVideoInput()->getId(), ComponentId::INPUT_NDI);
  EXPECT_EQ(frame_.requireComponent(*device_, ComponentId::INPUT_NDI)->getId(), ComponentId::INPUT_NDI);
}

TEST_F(BaseDeviceResourceTest, RoleLookUpsNameWhatIsMissing) {
  using namespace devices::testing;
  const auto install = [&]<typename Fake>(ComponentId kind, std::type_identity<Fake>) {
    auto component = std::make_shared<Fake>(kind, bench_.log);
    device_->installComponent(devices::getBaseClass(kind), component);
    return component;
  };
  const auto refusal = [&](const std::function<void()>& lookUp) -> std::string {
    try {
      lookUp();
    } catch (const BadRequestError& error) {
      return error.what();
    }
    return "accepted";
  };
  const auto text = [&] { return device_->toString(); };

  EXPECT_EQ(refusal([&] { frame_.requirePTZController(*device_); }), "No controller installed on device " + text());
  EXPECT_EQ(refusal([&] { frame_.requirePersonTracker(*device_); }),
            "No person or horse tracker installed on device " + text());
  EXPECT_EQ(refusal([&] { frame_.requireFramer(*device_); }), "No framer component installed on device " + text());
  EXPECT_EQ(refusal([&] { frame_.requirePositionalTrigger(*device_); }),
            "No positional trigger component installed on device " + text());

  // A controller without an active camera control (disabled) is found, its camera control is not.
  auto controller = install(ComponentId::CONTROLLER_SIMULATED_CROP, std::type_identity<FakeControllerComponent>{});
  EXPECT_EQ(frame_.requireController(*device_), controller);
  EXPECT_EQ(refusal([&] { frame_.requirePTZController(*device_); }), "No active PTZ controller on device " + text());
  auto camera = std::make_shared<ptz::testing::RecordingPTZController>();
  controller->setController(camera);
  EXPECT_EQ(frame_.requirePTZController(*device_), camera);

  // A horse tracker is a tracker, not a person tracker.
  auto horses = install(ComponentId::HORSE_TRACKER, std::type_identity<FakeHorseTrackerComponent>{});
  EXPECT_EQ(frame_.requireTracker(*device_), horses);
  EXPECT_EQ(refusal([&] { frame_.requirePersonTracker(*device_); }), "No person tracker installed on device " + text());
  auto persons = install(ComponentId::PERSON_TRACKER, std::type_identity<FakePersonTrackerComponent>{});
  EXPECT_EQ(frame_.requirePersonTracker(*device_), persons);

  // Directors are asked for by role, and the refusal names the role.
  install(ComponentId::DIRECTOR_AUTO_MOVE, std::type_identity<FakeAutoMoveDirector>{});
  EXPECT_TRUE(frame_.requireDirector<devices::AutoMoveDirectorRole>(*device_));
  EXPECT_EQ(refusal([&] { frame_.requireDirector<devices::TrackingDirectorComponent>(*device_); }),
            "No TrackingDirectorComponent installed on device " + text());
  install(ComponentId::DIRECTOR_HEAD_TRACKING, std::type_identity<FakeHeadTrackingDirector>{});
  EXPECT_TRUE(frame_.requireDirector<devices::TrackingDirectorComponent>(*device_));
  EXPECT_EQ(refusal([&] { frame_.requireDirector<devices::LectureDirectorRole>(*device_); }),
            "No LectureDirectorComponent installed on device " + text());

  // A kind this server cannot build stands in as a placeholder, which plays no role.
  device_->installComponent(BaseKind::CONTROLLER,
                            std::make_shared<devices::UnavailableComponent>(ComponentId::CONTROLLER_PANASONIC));
  EXPECT_EQ(refusal([&] { frame_.requireController(*device_); }), "No controller installed on device " + text());
}

}  // namespace
}  // namespace tavo::rest
