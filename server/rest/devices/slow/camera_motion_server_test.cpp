#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/test_client.h"
#include "http/test_server.h"
#include "testing/fake_unreal_engine.h"
#include "testing/ffmpeg_camera.h"
#include "testing/server_process.h"

// Camera synchronisation, automatic moves and the Unreal Engine camera on the real server program, driven through
// REST only: what an operator setting them up in the browser would see.
namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::json;
using tavo::testing::FakeUnrealEngine;
using tavo::testing::FfmpegCamera;
using tavo::testing::ServerProcess;

// A still white figure right of the picture's middle, which the generated scene model takes for one person.
constexpr const char* kScene =
    "color=c=black:s=640x360:r=30[bg];color=c=white:s=24x60:r=30[fg];[bg][fg]overlay=x=460:y=150:shortest=1";

// A crop camera's field of view at zoom 2.
constexpr double kZoomTwoFov = 0.9272952180016122;

class CameraMotionServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scene model, with the face and re-identification models the tracker needs to report itself running.
    const std::filesystem::path models(TAVO_TEST_MODELS_DIR);
    const auto assets = dir_.path() / "assets";
    std::filesystem::create_directories(assets);
    std::filesystem::create_symlink(models / "scene/assets/multipose_float32.onnx", assets / "multipose_float32.onnx");
    for (const char* name : {"arcfaceresnet100-8.onnx", "reid.onnx"})
      std::filesystem::create_symlink(models / "assets" / name, assets / name);
    // A free port can be taken by another test before the server binds it: then again on others.
    for (int attempt = 0; attempt < 3 && !server_; ++attempt) {
      auto candidate = std::make_unique<ServerProcess>(
          TAVO_RUNNER_PATH, dir_.path() / ("server-" + std::to_string(attempt)), assets.string());
      if (candidate->awaitStarted(30s)) {
        server_ = std::move(candidate);
      } else {
        ASSERT_NE(candidate->log().find("One or more of the following ports"), std::string::npos)
            << "the server did not start:\n"
            << candidate->log();
      }
    }
    ASSERT_TRUE(server_) << "the server found no free ports";
    client_ = std::make_unique<http::testing::TestClient>(server_->httpPort(), 10s);
  }

  void TearDown() override {
    if (HasFailure() && server_) {
      // Its warnings and errors: the rest is one line per request.
      std::istringstream log(server_->log());
      std::cout << "server warnings:\n";
      for (std::string line; std::getline(log, line);) {
        if (line.find(" WARN ") != std::string::npos || line.find(" ERROR ") != std::string::npos)
          std::cout << line.substr(0, 400) << "\n";
      }
    }
  }

  http::testing::TestResponse send(verb method, const std::string& target, const json& body = nullptr) {
    return client_->request(method, target, body.is_null() ? "" : body.dump(), {{"Content-Type", "application/json"}});
  }

  json getJson(const std::string& target) {
    auto answer = send(verb::get, target);
    auto body = json::parse(answer.body(), nullptr, false);
    return answer.result_int() == 200 ? body : json();
  }

  std::int64_t addDevice(const json& components, const std::vector<std::string>& enabled) {
    auto added = send(verb::post, "/api/devices/add");
    const auto id = json::parse(added.body())["id"].get<std::int64_t>();
    auto patched = send(verb::put, device(id), {{"patch", components}});
    EXPECT_EQ(patched.result_int(), 200) << patched.body();
    for (const auto& kind : enabled) {
      auto answer = send(verb::post, device(id) + "/" + kind + "/enable");
      EXPECT_EQ(answer.result_int(), 204) << kind << ": " << answer.body();
    }
    return id;
  }

  // A crop camera over a dummy input with the automatic-move director, random drifts at once unless `changes`
  // say otherwise.
  std::int64_t addAutoMoveCamera(const json& changes = json::object()) {
    json director = {{"delaySeconds", 0},
                     {"autoMoveVariant", "RANDOM"},
                     {"maxPanSpeed", 0.5},
                     {"maxTiltSpeed", 0.5},
                     {"maxZoomSpeed", 0.5},
                     {"presetMoveMinDistanceDegrees", 0},
                     {"presetMoveMaxDistanceDegrees", 180},
                     {"presetRepeat", false},
                     {"presetMoveSpeed", -1},
                     {"presetFilterKey", ""}};
    director.update(changes);
    return addDevice({{"dummyInput", {{"descriptor", {{"name", "Studio"}}}}},
                      {"simulatedCropController", json::object()},
                      {"autoMoveDirector", director}},
                     {"INPUT_DUMMY", "CONTROLLER_SIMULATED_CROP", "DIRECTOR_AUTO_MOVE"});
  }

  static std::string device(std::int64_t id) { return "/api/devices/" + std::to_string(id); }

  json feedbackOf(std::int64_t id, const std::string& kind) {
    auto state = getJson(device(id));
    return state.is_object() ? state["feedback"].value(kind, json()) : json();
  }

  // Polls until `holds` is true of the JSON at `target`; the last reading.
  json awaitJson(const std::string& target, const std::function<bool(const json&)>& holds,
                 std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    json last;
    while (std::chrono::steady_clock::now() < deadline) {
      last = getJson(target);
      if (last.is_object() && holds(last)) return last;
      std::this_thread::sleep_for(100ms);
    }
    return last;
  }

  json awaitFeedback(std::int64_t id, const std::string& kind, const std::string& state, const std::string& message,
                     std::chrono::milliseconds wait = 5s) {
    return awaitJson(
               device(id),
               [&](const json& device) {
                 const auto& feedback = device["feedback"].value(kind, json());
                 return feedback.is_object() && feedback.value("state", "") == state &&
                        (message.empty() ? feedback["message"].is_null() || feedback["message"] == ""
                                         : feedback["message"] == message);
               },
               wait)["feedback"]
        .value(kind, json());
  }

  int logCount(const std::string& text) const {
    const auto log = server_->log();
    int count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
    return count;
  }

  bool awaitLogCount(const std::string& text, int count, std::chrono::milliseconds wait) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (logCount(text) < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // The pan, tilt and zoom speeds of each random move the server logged.
  std::vector<std::vector<double>> randomMoves() const {
    static const std::regex move(
        R"(Executing random move: Move\[panSpeed=([-0-9.E]+), tiltSpeed=([-0-9.E]+), zoomSpeed=([-0-9.E]+)\])");
    std::vector<std::vector<double>> moves;
    const auto log = server_->log();
    for (std::sregex_iterator it(log.begin(), log.end(), move), end; it != end; ++it) {
      moves.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
    }
    return moves;
  }

  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<http::testing::TestClient> client_;
  http::testing::TempDir dir_;
};

bool connected(const json& camera) {
  return camera.value("connectionState", "") == "CONNECTED";
}

// The follower copies the leader's framing of the figure: the leader's tracker sees it right of the middle, so
// the follower, 0.6 behind, turns right and narrows its view.
TEST_F(CameraMotionServerTest, TheFollowerFramesWhatTheLeaderTracks) {
  FfmpegCamera camera(kScene, 60);
  if (!camera.started()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(camera.awaitListening(5s));
  const auto leader = addDevice({{"mjpegInput", {{"descriptor", {{"ip", camera.url()}, {"type", "RAW"}}}}},
                                 {"personTracker", json::object()},
                                 {"simulatedCropController", json::object()}},
                                {"INPUT_MJPEG", "CONTROLLER_SIMULATED_CROP", "PERSON_TRACKER"});
  const auto follower = addDevice({{"dummyInput", {{"descriptor", {{"name", "Studio"}}}}},
                                   {"simulatedCropController", json::object()},
                                   {"camSyncDirector", {{"parentDeviceId", nullptr}, {"offsetZ", -0.6}}}},
                                  {"INPUT_DUMMY", "CONTROLLER_SIMULATED_CROP", "DIRECTOR_CAM_SYNC"});
  const std::string kind = "DIRECTOR_CAM_SYNC";
  const auto sync = [&](const json& parent, bool correctPan) {
    json settings = {{"parentDeviceId", parent}, {"offsetZ", -0.6}, {"correctPan", correctPan}};
    auto answer = send(verb::put, device(follower), {{"patch", {{"camSyncDirector", settings}}}});
    ASSERT_EQ(answer.result_int(), 200) << answer.body();
  };

  EXPECT_EQ(awaitFeedback(follower, kind, "ERROR", "No parent device selected")["message"],
            "No parent device selected");
  sync(follower, true);
  EXPECT_EQ(awaitFeedback(follower, kind, "ERROR", "Parent device cannot be this device")["message"],
            "Parent device cannot be this device");
  sync(leader, true);
  // RUNNING once the leader's tracker runs on the model.
  auto running = awaitFeedback(follower, kind, "RUNNING", "", 20s);
  EXPECT_EQ(running.value("state", ""), "RUNNING") << running.dump() << "\nleader: " << getJson(device(leader)).dump();

  const std::string controller = device(follower) + "/controller";
  auto framed = awaitJson(
      controller,
      [](const json& camera) {
        return connected(camera) && std::abs(camera.value("horizontalFov", 0.0) - 0.732) < 0.02 &&
               camera.value("panAngle", 0.0) > 0.15;
      },
      20s);
  EXPECT_NEAR(framed.value("horizontalFov", 0.0), 0.732, 0.02) << framed.dump();
  EXPECT_GT(framed.value("panAngle", 0.0), 0.15) << framed.dump();

  sync(leader, false);
  auto straight = awaitJson(
      controller, [](const json& camera) { return std::abs(camera.value("panAngle", 1.0)) < 0.01; }, 10s);
  EXPECT_NEAR(straight.value("panAngle", 1.0), 0.0, 0.01) << straight.dump();

  ASSERT_EQ(send(verb::delete_, device(leader)).result_int() / 100, 2);
  auto cleared = awaitJson(
      device(follower),
      [](const json& device) { return device["components"]["camSyncDirector"]["parentDeviceId"].is_null(); }, 5s);
  EXPECT_TRUE(cleared["components"]["camSyncDirector"]["parentDeviceId"].is_null()) << cleared.dump();
  EXPECT_EQ(feedbackOf(follower, kind).value("message", json()), "No parent device selected");
}

// Random moves drift the crop camera and stop holds it; without presets a preset move has nothing to go to.
TEST_F(CameraMotionServerTest, AutomaticMovesDriftACropCameraUntilStopped) {
  const auto id = addAutoMoveCamera();
  const std::string controller = device(id) + "/controller";
  // At zoom 1 the crop is the whole picture and cannot pan: zoom 2 first.
  ASSERT_TRUE(connected(awaitJson(controller, connected, 10s)));
  send(verb::post, controller + "/control", {{"position", {{"pan", 0}, {"tilt", 0}, {"fov", kZoomTwoFov}}}});
  auto start = awaitJson(
      controller, [&](const json& camera) { return std::abs(camera.value("horizontalFov", 0.0) - kZoomTwoFov) < 1e-3; },
      10s);
  ASSERT_NEAR(start.value("horizontalFov", 0.0), kZoomTwoFov, 1e-3) << start.dump();

  auto presetMove = send(verb::post, device(id) + "/director/presetmove");
  EXPECT_EQ(presetMove.result_int(), 200) << presetMove.body();
  EXPECT_NE(presetMove.body().find("NO_AVAILABLE_PRESETS"), std::string::npos) << presetMove.body();

  const auto position = [](const json& camera) {
    return std::vector<double>{camera.value("panAngle", 0.0), camera.value("tiltAngle", 0.0),
                               camera.value("horizontalFov", 0.0)};
  };
  const auto origin = position(start);
  // Each call draws a new drift; every speed stays within half the maximum either way.
  constexpr int kDrifts = 4;
  for (int i = 0; i < kDrifts; ++i) {
    ASSERT_EQ(send(verb::post, device(id) + "/director/automove").result_int() / 100, 2);
    ASSERT_TRUE(awaitLogCount("Executing random move: ", i + 1, 10s)) << "drift " << i;
  }
  const auto drifts = randomMoves();
  ASSERT_EQ(drifts.size(), static_cast<std::size_t>(kDrifts));
  for (const auto& speeds : drifts) {
    for (double speed : speeds) {
      EXPECT_LE(std::abs(speed), 0.25) << "max 0.5";
    }
  }
  auto drifted = awaitJson(
      controller, [&](const json& camera) { return position(camera) != origin; }, 10s);
  EXPECT_NE(position(drifted), origin) << drifted.dump();

  ASSERT_EQ(send(verb::post, device(id) + "/director/stop").result_int() / 100, 2);
  const auto still = awaitJson(
      controller,
      [](const json& camera) {
        return camera.value("panSpeed", 1.0) == 0.0 && camera.value("tiltSpeed", 1.0) == 0.0 &&
               camera.value("zoomSpeed", 1.0) == 0.0;
      },
      10s);
  EXPECT_EQ(still.value("panSpeed", 1.0), 0.0) << still.dump();
  EXPECT_EQ(still.value("tiltSpeed", 1.0), 0.0) << still.dump();
  EXPECT_EQ(still.value("zoomSpeed", 1.0), 0.0) << still.dump();
  const auto stopped = position(still);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(position(getJson(controller)), stopped);
}

// A preset tour: applying one of two presets 10 degrees apart moves the camera on to the other, and back, as
// long as the director runs.
TEST_F(CameraMotionServerTest, PresetTransitionsTourTwoPresetsTenDegreesApart) {
  const auto id = addAutoMoveCamera({{"autoMoveVariant", "PRESET_TRANSITION"},
                                     {"presetMoveMinDistanceDegrees", 5},
                                     {"presetMoveMaxDistanceDegrees", 15},
                                     {"presetRepeat", true}});
  const std::string controller = device(id) + "/controller";
  ASSERT_TRUE(connected(awaitJson(controller, connected, 10s)));

  // The capture gives a preview picture; the presets' camera moves are written here.
  auto captured = send(verb::post, "/api/projects/active/presets/capture/" + std::to_string(id));
  ASSERT_EQ(captured.result_int(), 200) << captured.body();
  const auto preview = json::parse(captured.body())["previewBase64"];
  constexpr double kFiveDegrees = 0.08726646259971647;
  for (const auto& [name, pan] : {std::pair{"Left", -kFiveDegrees}, std::pair{"Right", kFiveDegrees}}) {
    json preset = {
        {"name", name},
        {"previewBase64", preview},
        {"commands",
         json::array({{{"type", "CAMPOS"}, {"deviceId", id}, {"pan", pan}, {"tilt", 0.0}, {"zoom", kZoomTwoFov}}})},
        {"metadata", json::object()}};
    auto added = send(verb::post, "/api/projects/active/presets/add", preset);
    ASSERT_EQ(added.result_int(), 204) << added.body();
  }
  std::int64_t left = -1;
  const auto findLeft = [&](const json& project) {
    for (const auto& preset : project.value("presets", json::array())) {
      if (preset.value("name", "") == "Left") left = preset["id"].get<std::int64_t>();
    }
    return left >= 0;
  };
  const auto project = awaitJson("/api/projects/active", findLeft, 10s);
  ASSERT_GE(left, 0) << project.dump().substr(0, 2000);

  auto played = send(verb::post, "/api/projects/active/presets/" + std::to_string(left) + "/play");
  ASSERT_EQ(played.result_int(), 200) << played.body();
  // The sides the camera goes to, as a run of -1 (left) and 1 (right); each turn needs the camera to have
  // arrived, since only an applied preset leads on to the next.
  std::vector<int> visits;
  double furthest = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (visits.size() < 4 && std::chrono::steady_clock::now() < deadline) {
    const double pan = getJson(controller).value("panAngle", 0.0);
    furthest = std::max(furthest, std::abs(pan));
    const int side = pan < -0.6 * kFiveDegrees ? -1 : pan > 0.6 * kFiveDegrees ? 1 : 0;
    if (side != 0 && (visits.empty() || visits.back() != side)) visits.push_back(side);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(visits, (std::vector<int>{-1, 1, -1, 1}));
  // No further than the presets.
  EXPECT_LT(furthest, kFiveDegrees + 0.01);
  EXPECT_GE(logCount("Selected preset for auto-transitioning"), 3);

  ASSERT_EQ(send(verb::post, device(id) + "/director/stop").result_int() / 100, 2);
}

// The Unreal Engine camera inside the server: connected to the engine's remote control, moved through it, and sent
// home when the controller is switched off.
TEST_F(CameraMotionServerTest, TheUnrealEngineCameraSpeaksToTheEngine) {
  FakeUnrealEngine engine;  // yaw 10, pitch 5, field of view 90
  const auto id = addDevice({{"dummyInput", {{"descriptor", {{"name", "Studio"}}}}},
                             {"unrealEngineController", {{"port", engine.port()}, {"home", nullptr}}}},
                            {"INPUT_DUMMY", "CONTROLLER_UNREAL_ENGINE"});
  const std::string controller = device(id) + "/controller";
  auto camera = awaitJson(controller, connected, 10s);
  EXPECT_TRUE(connected(camera)) << camera.dump();
  EXPECT_EQ(camera.value("model", ""), "UE") << camera.dump();

  // The enable read the scene, so its field of view (90 degrees) sets the rates from the first move on.
  const auto bodies = [&] {
    std::vector<std::string> all;
    for (const auto& request : engine.requests()) all.push_back(request.body);
    return all;
  };
  const auto sent = [&](const std::string& text) {
    for (const auto& body : bodies()) {
      if (body.find(text) != std::string::npos) return true;
    }
    return false;
  };
  const auto sawBody = [&](const std::string& text) {
    for (int i = 0; i < 50; ++i) {
      if (sent(text)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  const json halfPan = {{"panSpeed", 0.5}, {"tiltSpeed", 0}, {"zoomSpeed", 0}};
  EXPECT_EQ(send(verb::post, controller + "/control", halfPan).result_int() / 100, 2);
  EXPECT_TRUE(sawBody(R"("panVelocity":0.7853982)"));

  // A preset capture reads the scene: the camera's field of view, then the capsule's yaw and the camera's pitch.
  engine.clearRequests();
  auto captured = send(verb::post, "/api/projects/active/presets/capture/" + std::to_string(id));
  EXPECT_EQ(captured.result_int(), 200) << captured.body();
  std::vector<std::string> reads;
  for (const auto& body : bodies()) {
    if (body.find("READ_ACCESS") == std::string::npos || body.find("functionName") != std::string::npos) continue;
    reads.push_back(body.find("RelativeRotation") != std::string::npos ? "rotation" : "fov");
  }
  EXPECT_EQ(reads, (std::vector<std::string>{"fov", "rotation", "rotation"}));
  // The scene's angles in the preset: the yaw turned by half a turn, the pitch, the field of view.
  constexpr double kRadiansPerDegree = 0.017453292519943295;
  json position;
  for (const auto& command : json::parse(captured.body(), nullptr, false).value("commands", json::array())) {
    if (command.value("type", "") == "CAMPOS") position = command;
  }
  ASSERT_TRUE(position.is_object()) << captured.body();
  EXPECT_NEAR(position.value("pan", 0.0), -170 * kRadiansPerDegree, 1e-6) << position.dump();
  EXPECT_NEAR(position.value("tilt", 0.0), 5 * kRadiansPerDegree, 1e-6) << position.dump();
  EXPECT_NEAR(position.value("zoom", 0.0), 90 * kRadiansPerDegree, 1e-6) << position.dump();

  // Commands alternate between the velocities and the zoom speed and keep 40 ms apart.
  bool quarterTurn = false;
  for (int i = 0; i < 50 && !quarterTurn; ++i) {
    auto moved = send(verb::post, controller + "/control", halfPan);
    ASSERT_EQ(moved.result_int() / 100, 2) << moved.body();
    std::this_thread::sleep_for(100ms);
    quarterTurn = sent(R"("panVelocity":0.7853982)");
  }
  EXPECT_TRUE(quarterTurn) << "a pan at half speed turns a quarter turn a second at 90 degrees";
  EXPECT_TRUE(sent(R"("speed":0.0)"));

  // The scene's own return home takes no parameters; disabling the controller sends it once more.
  engine.clearRequests();
  ASSERT_EQ(send(verb::post, controller + "/control", {{"returnToHome", true}}).result_int() / 100, 2);
  ASSERT_TRUE(sawBody("returnToHome"));
  for (const auto& body : bodies()) EXPECT_EQ(body.find("parameters"), std::string::npos) << body;
  engine.clearRequests();
  ASSERT_EQ(send(verb::post, device(id) + "/CONTROLLER_UNREAL_ENGINE/disable").result_int(), 204);
  EXPECT_TRUE(sawBody("returnToHome"));
  EXPECT_EQ(awaitFeedback(id, "CONTROLLER_UNREAL_ENGINE", "OFF", "").value("state", ""), "OFF");

  // An engine that refuses the return home is only logged: the controller still goes off.
  ASSERT_EQ(send(verb::post, device(id) + "/CONTROLLER_UNREAL_ENGINE/enable").result_int(), 204);
  camera = awaitJson(controller, connected, 10s);
  ASSERT_TRUE(connected(camera)) << camera.dump();
  engine.setHomeStatus(500);
  engine.clearRequests();
  ASSERT_EQ(send(verb::post, device(id) + "/CONTROLLER_UNREAL_ENGINE/disable").result_int(), 204);
  EXPECT_TRUE(sawBody("returnToHome"));
  EXPECT_TRUE(awaitLogCount("Could not return to home: ", 1, 10s));
  EXPECT_EQ(awaitFeedback(id, "CONTROLLER_UNREAL_ENGINE", "OFF", "").value("state", ""), "OFF");
}

}  // namespace
}  // namespace tavo::rest
