#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <numbers>
#include <thread>

#include "app/application.h"
#include "http/test_server.h"
#include "input/testing/captured_log.h"
#include "rest/testing/rest_answers.h"
#include "testing/eventually.h"
#include "testing/fake_canon_camera.h"
#include "testing/fake_panasonic_camera.h"
#include "testing/fake_sony_cgi_camera.h"
#include "testing/free_port.h"

namespace tavo::app {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;

// A running server whose camera devices drive fakes on 127.0.0.1 or a crop of their own dummy input.
class CameraControllerAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.emplace(rest::testing::loopbackServerConfiguration(dir_.path()));
    server_->start();
    client_.emplace(server_->httpPort());
  }
  void TearDown() override { server_->stop(); }

  http::testing::TestClient& client() { return *client_; }
  json call(verb method, const std::string& target, std::string body = "", int status = 200) {
    auto response = client().request(method, target, std::move(body), {{"Content-Type", "application/json"}});
    EXPECT_EQ(static_cast<int>(response.result_int()), status) << target << ": " << response.body();
    return response.body().empty() || status != 200 ? json() : json::parse(response.body());
  }
  // Adds the device, points `kind`'s settings at `host` and enables it; the device's path.
  std::string addCamera(const std::string& kind, const std::string& key, const std::string& host) {
    auto id = std::to_string(call(verb::post, "/api/devices/add")["id"].get<std::int64_t>());
    call(verb::post, "/api/devices/" + id + "/add", "[\"" + kind + "\"]");
    call(verb::put, "/api/devices/" + id,
         R"({"name": "Camera", "patch": {")" + key + R"(": {"host": ")" + host + R"("}}})");
    call(verb::post, "/api/devices/" + id + "/" + kind + "/enable", "", 204);
    return "/api/devices/" + id;
  }
  json feedback(const std::string& device, const std::string& kind) {
    return call(verb::get, device)["feedback"][kind];
  }
  // An address on loopback where nothing listens.
  static std::string nobodyThere() { return "127.0.0.1:" + std::to_string(tavo::testing::freeLoopbackPort()); }
  // The camera's state; null while the enabled component has no controller yet.
  json controller(const std::string& device) {
    auto response = client().request(verb::get, device + "/controller", "", {});
    return response.result_int() == 200 ? json::parse(response.body()) : json();
  }

  http::testing::TempDir dir_;
  std::optional<Application> server_;
  std::optional<http::testing::TestClient> client_;
};

TEST_F(CameraControllerAppTest, APanasonicShowsItsModelAnswersRawCommandsAndStopsWhenDisabled) {
  tavo::testing::FakePanasonicCamera camera;
  camera.setState({.pan = 0x9000, .tilt = 0x7000});
  auto device = addCamera("CONTROLLER_PANASONIC", "panasonicController", camera.host());
  EXPECT_TRUE(tavo::testing::eventually([&] { return controller(device)["model"] == "AW_UE150"; }, 10s))
      << controller(device);

  auto raw = client().request(verb::post, device + "/controller/control/direct/PTZ/%23APC", "", {});
  EXPECT_EQ(raw.result_int(), 200u);
  EXPECT_EQ(raw.body(), "aPC90007000");
  EXPECT_THAT(camera.commands(), ::testing::Contains("#APC"));

  camera.clearRequests();
  call(verb::post, device + "/CONTROLLER_PANASONIC/disable", "", 204);
  EXPECT_TRUE(tavo::testing::eventually(
      [&] {
        auto sent = camera.commands();
        return std::count(sent.begin(), sent.end(), "#PTS5050") > 0 && std::count(sent.begin(), sent.end(), "#Z50") > 0;
      },
      5s))
      << ::testing::PrintToString(camera.commands());
}

TEST_F(CameraControllerAppTest, ACanonShowsThePositionItStreams) {
  tavo::testing::FakeCanonCamera camera;
  camera.setState({.pan = 1234, .tilt = -500, .zoom = 4500});
  auto device = addCamera("CONTROLLER_CANON", "canonController", camera.host());
  constexpr double kHundredth = std::numbers::pi / 18000;
  EXPECT_TRUE(tavo::testing::eventually(
      [&] {
        auto state = controller(device);
        return state["connectionState"] == "CONNECTED" &&
               std::abs(state["panAngle"].get<double>() - 1234 * kHundredth) < 1e-9;
      },
      10s))
      << controller(device);
  auto state = controller(device);
  ASSERT_TRUE(state.is_object());
  EXPECT_NEAR(state["tiltAngle"].get<double>(), -500 * kHundredth, 1e-9);
  EXPECT_NEAR(state["horizontalFov"].get<double>(), 4500 * kHundredth, 1e-9);

  camera.setState({.pan = -2000, .tilt = -500, .zoom = 4500});  // the stream carries the next value too
  EXPECT_TRUE(tavo::testing::eventually(
      [&] { return std::abs(controller(device).value("panAngle", 0.0) + 2000 * kHundredth) < 1e-9; }, 5s))
      << controller(device);
}

// A camera that cannot be reached says so in its feedback instead of looking switched off, and a host that
// cannot be one is refused when it is set, naming the field, with the stored settings untouched.
TEST_F(CameraControllerAppTest, AnUnreachablePanasonicShowsWhyAndAMalformedHostIsRefused) {
  auto device = addCamera("CONTROLLER_PANASONIC", "panasonicController", nobodyThere());
  EXPECT_TRUE(
      tavo::testing::eventually([&] { return feedback(device, "CONTROLLER_PANASONIC")["state"] == "ERROR"; }, 10s))
      << feedback(device, "CONTROLLER_PANASONIC");
  EXPECT_THAT(feedback(device, "CONTROLLER_PANASONIC")["message"].get<std::string>(),
              ::testing::StartsWith("Could not connect to the camera: "));
  // The controller resource gives the same reason after its own text.
  auto noController = client().request(verb::get, device + "/controller", "", {});
  EXPECT_EQ(noController.result_int(), 400u);
  EXPECT_THAT(std::string(noController.body()),
              ::testing::MatchesRegex("No active PTZ controller on device .*: Could not connect to the camera: .+"));

  for (std::string host : {"cam era", "http://10.0.0.5/", "10.0.0.5:99999", "user@10.0.0.5", "10.0.0.300"}) {
    auto refused =
        client().request(verb::put, device, R"({"patch": {"panasonicController": {"host": ")" + host + R"("}}})",
                         {{"Content-Type", "application/json"}});
    EXPECT_EQ(refused.result_int(), 400u) << host;
    EXPECT_EQ(refused.body(), "panasonicController.host must be a host name or an IP address, optionally with a port")
        << host;
  }
  EXPECT_THAT(call(verb::get, device)["components"]["panasonicController"]["host"].get<std::string>(),
              ::testing::StartsWith("127.0.0.1:"));
  call(verb::put, device, R"({"patch": {"panasonicController": {"host": "camera-1.studio:8080"}}})");
  call(verb::put, device, R"({"patch": {"panasonicController": {"host": ""}}})");
}

// A camera controller without a host has no camera to talk to, whichever kind reaches its camera by a host: its
// enable fails asking for the host, and the VISCA kinds send nothing, so the log stays quiet.
TEST_F(CameraControllerAppTest, AControllerWithoutAHostAsksForOneAndTalksToNobody) {
  input::testing::CapturedLog log;
  const std::pair<const char*, const char*> kinds[] = {
      {"CONTROLLER_PANASONIC", "panasonicController"},        {"CONTROLLER_CANON", "canonController"},
      {"CONTROLLER_SONY_CGI", "sonyCGIController"},           {"CONTROLLER_BIRD_DOG", "birdDogController"},
      {"CONTROLLER_SONY_VISCA", "sonyViscaController"},       {"CONTROLLER_MARSHALL_VISCA", "marshallViscaController"},
      {"CONTROLLER_TELYCAM_VISCA", "telycamViscaController"}, {"CONTROLLER_Z_CAM_VISCA", "zCamViscaController"},
      {"CONTROLLER_OBSBOT_VISCA", "obsbotViscaController"}};
  for (const auto& [kind, key] : kinds) {
    SCOPED_TRACE(kind);
    auto device = addCamera(kind, key, "");
    EXPECT_TRUE(tavo::testing::eventually([&] { return feedback(device, kind)["state"] == "ERROR"; }, 10s))
        << feedback(device, kind);
    EXPECT_EQ(feedback(device, kind)["message"], "Could not connect to the camera: No host is set: set " +
                                                     std::string(key) + ".host to the camera's address");
  }
  // A second is several polls and reconnects of a VISCA controller, had one been made.
  std::this_thread::sleep_for(1s);
  EXPECT_THAT(log.matching("Error receiving"), ::testing::IsEmpty());
  EXPECT_THAT(log.matching("Resolved host"), ::testing::IsEmpty());
}

// An MJPEG address no stream can be opened from (no URL, a scheme the input cannot read, no host, port 0; for a
// known kind anything but a host name or address with an optional port) is refused when it is set; an input
// without one fails every enable of every kind, showing why, instead of answering as if it had started.
TEST_F(CameraControllerAppTest, AnMJPEGInputThatCannotStartIsRefusedEachTimeAndSaysWhy) {
  auto id = std::to_string(call(verb::post, "/api/devices/add")["id"].get<std::int64_t>());
  auto device = "/api/devices/" + id;
  call(verb::post, device + "/add", R"(["INPUT_MJPEG"])");
  struct Refused {
    const char* type;
    const char* address;
  };
  for (auto [type, address] :
       {Refused{"RAW", "not a url"}, Refused{"RAW", "http://"}, Refused{"RAW", "cam era/stream"},
        Refused{"RAW", "ftp://10.0.0.5/stream"}, Refused{"RAW", "rtsp://10.0.0.5:554/live"},
        Refused{"RAW", "file:///x"}, Refused{"RAW", "http:///stream"}, Refused{"RAW", "http:/a/b"},
        Refused{"RAW", "http://127.0.0.1:0/x"}, Refused{"PANASONIC", "ftp://10.0.0.1/x"},
        Refused{"SONY", "ftp://10.0.0.1/x"}, Refused{"CANON", "ftp://10.0.0.1/x"}, Refused{"SONY", "cam era"}}) {
    auto refused = client().request(verb::put, device,
                                    std::string(R"({"patch": {"mjpegInput": {"descriptor": {"ip": ")") + address +
                                        R"(", "type": ")" + type + R"("}}}})",
                                    {{"Content-Type", "application/json"}});
    EXPECT_EQ(refused.result_int(), 400u) << type << " " << address;
    EXPECT_EQ(std::string(refused.body()),
              "mjpegInput.descriptor.ip must be a camera URL such as http://192.168.1.20/stream")
        << type << " " << address;
  }
  // No address yet, or an empty one, is taken; the enable says which key to set.
  const std::string noAddress = "No camera address is set: set mjpegInput.descriptor.ip to the camera's address";
  for (std::string type : {"RAW", "PANASONIC", "SONY", "CANON"}) {
    SCOPED_TRACE(type);
    std::string ip = type == "RAW" || type == "SONY" ? "null" : R"("")";
    call(verb::put, device,
         R"({"patch": {"mjpegInput": {"descriptor": {"ip": )" + ip + R"(, "type": ")" + type + R"("}}}})");
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      auto enable = client().request(verb::post, device + "/INPUT_MJPEG/enable", "", {});
      EXPECT_EQ(enable.result_int(), 400u);
      EXPECT_EQ(std::string(enable.body()), noAddress);
      auto shown = feedback(device, "INPUT_MJPEG");
      EXPECT_EQ(shown["state"], "ERROR");
      EXPECT_EQ(shown["message"], "Failed to open input: " + noAddress) << shown;
    }
    call(verb::post, device + "/INPUT_MJPEG/disable", "", 204);
    EXPECT_EQ(feedback(device, "INPUT_MJPEG")["state"], "OFF");
  }
  call(verb::put, device, R"({"patch": {"mjpegInput": {"descriptor": {"ip": "http://10.0.0.5/video"}}}})");
  call(verb::put, device,
       R"({"patch": {"mjpegInput": {"descriptor": {"ip": "https://10.0.0.5:8443/x", "type": "SONY"}}}})");
}

// A Sony camera that refuses every request: its feedback gives the reason, the poll's failure is logged once
// however often it repeats, and a move is answered as refused instead of as sent.
TEST_F(CameraControllerAppTest, ARefusingSonyCameraSaysWhyLogsOnceAndRefusesMoves) {
  tavo::testing::FakeSonyCgiCamera camera;
  camera.setScript({.status = 403});
  input::testing::CapturedLog log;
  auto device = addCamera("CONTROLLER_SONY_CGI", "sonyCGIController", camera.host());
  ASSERT_TRUE(tavo::testing::eventually([&] { return camera.requests().size() >= 4; }, 20s));
  auto shown = feedback(device, "CONTROLLER_SONY_CGI");
  EXPECT_EQ(shown["state"], "ERROR");
  EXPECT_THAT(shown["message"].get<std::string>(), ::testing::StartsWith("Disconnected: "));
  EXPECT_THAT(shown["message"].get<std::string>(), ::testing::HasSubstr("403"));
  EXPECT_THAT(log.matching("PTZF inquiry failed"), ::testing::SizeIs(1));

  for (std::string body :
       {R"({"panSpeed": 0.5})", R"({"position": {"pan": 0.1, "tilt": 0, "fov": 1}})", R"({"returnToHome": true})"}) {
    auto refused =
        client().request(verb::post, device + "/controller/control", body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(refused.result_int(), 409u) << body;
  }
  auto sent = camera.requests();
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const auto& request) {
    return request.path.find("command/ptzf") != std::string::npos;
  })) << "a move went out";

  camera.setScript({});
  EXPECT_TRUE(
      tavo::testing::eventually([&] { return feedback(device, "CONTROLLER_SONY_CGI")["state"] == "RUNNING"; }, 10s));
  EXPECT_THAT(log.matching("PTZF inquiry failed"), ::testing::SizeIs(2));  // and how often, once it ended
  EXPECT_EQ(client()
                .request(verb::post, device + "/controller/control", R"({"panSpeed": 0.5})",
                         {{"Content-Type", "application/json"}})
                .result_int(),
            204u);
}

// Focus is an OBSBOT's alone; a crop of the device's own picture is refused before anything is asked of it.
TEST_F(CameraControllerAppTest, TheFocusOfASimulatedCropCameraIsRefused) {
  auto id = std::to_string(call(verb::post, "/api/devices/add")["id"].get<std::int64_t>());
  auto device = "/api/devices/" + id;
  call(verb::post, device + "/add", R"(["INPUT_DUMMY", "CONTROLLER_SIMULATED_CROP"])");
  call(verb::post, device + "/INPUT_DUMMY/enable", "", 204);
  call(verb::post, device + "/CONTROLLER_SIMULATED_CROP/enable", "", 204);
  ASSERT_TRUE(tavo::testing::eventually([&] { return controller(device)["connectionState"] == "CONNECTED"; }, 10s))
      << controller(device);
  for (auto [method, body] : {std::pair{verb::get, ""}, std::pair{verb::put, R"({"type":"MANUAL","position":0.5})"}}) {
    auto refused = client().request(method, device + "/controller/focus", body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(refused.result_int(), 400u);
    EXPECT_EQ(refused.body(), "PTZ controller does not support focus state control");
  }
}

}  // namespace
}  // namespace tavo::app
