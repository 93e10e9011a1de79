#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "http/test_client.h"
#include "http/test_server.h"
#include "rest/testing/live_state_reader.h"
#include "testing/ffmpeg_camera.h"
#include "testing/sample_jpeg.h"
#include "testing/server_process.h"

// The lecture director on the real server program: ffmpeg plays a lecturer who faces the room (white) or turns to
// the board (magenta), the lecturer model reads the figure, the person tracker follows it in the crop camera's
// picture, and the lecture director moves the crop camera between tracking, the blackboard presets and the stage.
namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::json;
using tavo::testing::FfmpegCamera;
using tavo::testing::ServerProcess;

// Faces the room to 8 s, the board to 18 s, the room to 28 s, the board to 40 s (walking right from 36 s), then
// leaves.
constexpr const char* kLecture =
    "color=c=black:s=640x360:r=10[bg];color=c=white:s=24x60:r=10[w];color=c=magenta:s=24x60:r=10[m];"
    "[bg][w]overlay=x=148:y=150:enable='lt(t,8)+between(t,18,28)'[a];"
    "[a][m]overlay=x='if(lt(t,36),148,min(280,148+(t-36)*40))':y=150:enable='between(t,8,18)+between(t,28,40)'";

constexpr double kPi = std::numbers::pi;
// The crop camera's whole picture, and its left and right halves at zoom 2.
struct Position {
  double pan, tilt, fov;
};
constexpr Position kWholeStage{0, 0, kPi / 2};
const Position kBoardL{-kPi / 16, 0, 2 * std::atan(0.5)};
const Position kBoardR{kPi / 16, 0, 2 * std::atan(0.5)};
constexpr double kAt = 0.01;
// Every switch waits 3 s: a scene of 10 s segments leaves a loaded machine several seconds either way.
constexpr double kSwitchSeconds = 3.0;
constexpr auto kSceneLimit = 100s;

std::string device(std::int64_t id) {
  return "/api/devices/" + std::to_string(id);
}

bool standsAt(const json& camera, const Position& at) {
  return std::abs(camera.value("panAngle", 99.0) - at.pan) < kAt &&
         std::abs(camera.value("tiltAngle", 99.0) - at.tilt) < kAt &&
         std::abs(camera.value("horizontalFov", 99.0) - at.fov) < kAt;
}

// One reading of the director's feedback and the camera.
struct Sample {
  double seconds;
  std::string state;
  json camera;
};

// The states the feedback named, each run of equal readings once; the moments between a board being chosen and
// played ("Blackboard") and before the first step ("") left out.
std::vector<std::string> namedStates(const std::vector<Sample>& samples) {
  std::vector<std::string> states;
  for (const auto& sample : samples) {
    if (sample.state.empty() || sample.state == "Blackboard") continue;
    if (states.empty() || states.back() != sample.state) states.push_back(sample.state);
  }
  // The stage before the tracker first takes the lecturer as its target.
  if (!states.empty() && states.front() == "Stage") states.erase(states.begin());
  return states;
}

std::string describe(const std::vector<Sample>& samples) {
  std::ostringstream text;
  for (const auto& sample : samples) {
    text << sample.seconds << " s " << sample.state << " pan " << sample.camera.value("panAngle", 0.0) << " tilt "
         << sample.camera.value("tiltAngle", 0.0) << " fov " << sample.camera.value("horizontalFov", 0.0) << "\n";
  }
  return text.str();
}

// Messages of one kind for the device from /api/state, read on a thread of their own until stopped.
// When each state was first read, for the log of a run.
std::string timeline(const std::vector<Sample>& samples) {
  std::ostringstream text;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i == 0 || samples[i].state != samples[i - 1].state)
      text << samples[i].seconds << " s " << samples[i].state << "; ";
  }
  return text.str();
}

class LiveMessages {
 public:
  LiveMessages(int port, const std::string& target, std::int64_t deviceId)
      : reader_(port, target, deviceId),
        thread_([this] { reader_.readUntil([this](const auto&) { return stop_.load(); }, 10min); }) {}
  ~LiveMessages() { stopReading(); }
  const std::vector<nlohmann::ordered_json>& stopReading() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return reader_.messages();
  }

 private:
  testing::LiveStateReader reader_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class LectureDirectorServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!camera_.started()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(camera_.awaitListening(5s));
    // The lecturer model, with the face and re-identification models the tracker runs with.
    const std::filesystem::path models(TAVO_TEST_MODELS_DIR);
    std::filesystem::create_directories(assets_);
    std::filesystem::create_symlink(models / "lecturer/assets/multipose_float32.onnx",
                                    assets_ / "multipose_float32.onnx");
    for (const char* name : {"arcfaceresnet100-8.onnx", "reid.onnx"})
      std::filesystem::create_symlink(models / "assets" / name, assets_ / name);
    start();
  }

  void TearDown() override {
    if (HasFailure() && server_) std::cout << "server warnings:\n" << server_->warnings();
  }

  // The server on the same user data as before, if any.
  void start() {
    client_.reset();
    if (server_) server_->stop();
    std::string error;
    server_ = tavo::testing::startServerProcess(
        TAVO_RUNNER_PATH, [this](int) { return dir_.path() / "server"; }, assets_.string(), error);
    ASSERT_TRUE(server_) << error;
    client_ = std::make_unique<http::testing::TestClient>(server_->httpPort(), 10s);
  }

  http::testing::TestResponse send(verb method, const std::string& target, const json& body = nullptr) {
    return client_->request(method, target, body.is_null() ? "" : body.dump(), {{"Content-Type", "application/json"}});
  }
  json getJson(const std::string& target) {
    auto answer = send(verb::get, target);
    return answer.result_int() == 200 ? json::parse(answer.body(), nullptr, false) : json();
  }
  json lectureSettings(std::int64_t id) { return getJson(device(id))["components"]["lectureDirector"]; }

  std::int64_t addPreset(std::int64_t deviceId, const std::string& name, const Position& at) {
    json preset = {
        {"name", name},
        {"previewBase64", core::encodeBase64(testing_support::sampleJpeg(320, 180))},
        {"commands",
         {{{"type", "CAMPOS"}, {"deviceId", deviceId}, {"pan", at.pan}, {"tilt", at.tilt}, {"zoom", at.fov}}}},
        {"metadata", json::object()}};
    auto added = send(verb::post, "/api/projects/active/presets/add", preset);
    EXPECT_EQ(added.result_int(), 204) << added.body();
    const json project = getJson("/api/projects/active");
    for (const auto& stored : project["presets"]) {
      if (stored["name"] == name) return stored["id"].get<std::int64_t>();
    }
    ADD_FAILURE() << "preset " << name << " not stored";
    return -1;
  }

  FfmpegCamera camera_{kLecture, 120};
  http::testing::TempDir dir_;
  std::filesystem::path assets_ = dir_.path() / "assets";
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<http::testing::TestClient> client_;
};

TEST_F(LectureDirectorServerTest, TheCameraFollowsTheLecturerBetweenTheBoardsAndTheStage) {
  const std::int64_t id = json::parse(send(verb::post, "/api/devices/add").body())["id"].get<std::int64_t>();
  const json kinds = {"INPUT_MJPEG", "CONTROLLER_SIMULATED_CROP", "PERSON_TRACKER", "DIRECTOR_LECTURE"};
  ASSERT_EQ(send(verb::post, device(id) + "/add", kinds).result_int(), 200);
  const std::int64_t stage = addPreset(id, "Whole stage", kWholeStage);
  const std::int64_t left = addPreset(id, "Board L", kBoardL);
  const std::int64_t right = addPreset(id, "Board R", kBoardR);

  // The boards in any order come back ordered from left to right.
  json settings = lectureSettings(id);
  ASSERT_TRUE(settings.is_object()) << getJson(device(id));
  settings["blackboardPresetIds"] = {right, left};
  settings["stagePresetId"] = stage;
  settings["timeTrackingSwitch"] = kSwitchSeconds;
  settings["timeSceneChange"] = kSwitchSeconds;
  json patch = {{"mjpegInput", {{"descriptor", {{"ip", camera_.url()}, {"type", "RAW"}}}}},
                {"lectureDirector", settings}};
  auto updated = send(verb::put, device(id), {{"patch", patch}});
  ASSERT_EQ(updated.result_int(), 200) << updated.body();
  EXPECT_EQ(json::parse(updated.body())["components"]["lectureDirector"]["blackboardPresetIds"], json({left, right}));

  for (const char* kind : {"CONTROLLER_SIMULATED_CROP", "PERSON_TRACKER", "DIRECTOR_LECTURE"}) {
    auto answer = send(verb::post, device(id) + "/" + kind + "/enable");
    ASSERT_EQ(answer.result_int(), 204) << kind << ": " << answer.body();
  }
  LiveMessages shotSizes(server_->httpPort(), "adaptiveShotSize", id);
  LiveMessages borders(server_->httpPort(), "borderBrake", id);
  // The scene starts when the input connects.
  ASSERT_EQ(send(verb::post, device(id) + "/INPUT_MJPEG/enable").result_int(), 204);

  const std::vector<std::string> expected = {"Tracking", "Board L", "Tracking", "Board L", "Board R", "Stage"};
  std::vector<Sample> samples;
  int adaptiveExit = 0, steadyExit = 0;
  const auto played = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - played < kSceneLimit) {
    const json feedback = getJson(device(id))["feedback"].value("DIRECTOR_LECTURE", json());
    const json camera = getJson(device(id) + "/controller");
    const std::string state =
        feedback.is_object() && feedback["message"].is_string() ? feedback["message"].get<std::string>() : "";
    samples.push_back(
        {std::chrono::duration<double>(std::chrono::steady_clock::now() - played).count(), state, camera});
    if (state == "Tracking" && adaptiveExit == 0) {
      adaptiveExit = send(verb::post, device(id) + "/director/adaptiveShotSize/exit").result_int();
      steadyExit = send(verb::post, device(id) + "/director/steady/exit").result_int();
    }
    if (namedStates(samples) == expected && standsAt(camera, kWholeStage)) break;
    std::this_thread::sleep_for(150ms);
  }
  std::cout << "states: " << timeline(samples) << std::endl;
  ASSERT_EQ(namedStates(samples), expected) << describe(samples);
  EXPECT_EQ(adaptiveExit, 204);
  EXPECT_EQ(steadyExit, 204);
  // The camera reaches each board while the feedback names it, and stays there until the next state.
  for (const auto& [name, at] : {std::pair{"Board L", kBoardL}, std::pair{"Board R", kBoardR}}) {
    bool arrived = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (samples[i].state != name) {
        arrived = false;
        continue;
      }
      const bool there = standsAt(samples[i].camera, at);
      EXPECT_TRUE(there || !arrived) << name << " left at " << samples[i].seconds << " s\n" << describe(samples);
      arrived = arrived || there;
      const bool last = i + 1 == samples.size() || samples[i + 1].state != name;
      EXPECT_TRUE(!last || arrived) << name << " never reached by " << samples[i].seconds << " s\n"
                                    << describe(samples);
    }
  }
  EXPECT_TRUE(standsAt(samples.back().camera, kWholeStage)) << describe(samples);

  // The live state showed the shot size while tracking, back to (0, not reduced) once tracking ended, and the
  // border display.
  const auto& shots = shotSizes.stopReading();
  ASSERT_FALSE(shots.empty());
  for (const auto& message : shots) {
    EXPECT_TRUE(message["score"].is_number() && message["reduced"].is_boolean()) << message;
  }
  EXPECT_EQ(shots.back()["score"], 0.0) << shots.back();
  EXPECT_EQ(shots.back()["reduced"], false) << shots.back();
  EXPECT_FALSE(borders.stopReading().empty());

  // Disabled, the director's exits are refused.
  ASSERT_EQ(send(verb::post, device(id) + "/DIRECTOR_LECTURE/disable").result_int(), 204);
  for (const char* exit : {"/director/adaptiveShotSize/exit", "/director/steady/exit"}) {
    auto answer = send(verb::post, device(id) + exit);
    EXPECT_EQ(answer.result_int(), 400) << exit;
    EXPECT_EQ(answer.body(), "Director is not enabled") << exit;
  }

  // A reset restores the timings and keeps the presets.
  ASSERT_EQ(send(verb::post, device(id) + "/DIRECTOR_LECTURE/reset").result_int(), 204);
  settings = lectureSettings(id);
  EXPECT_EQ(settings["timeTrackingSwitch"], 5.0);
  EXPECT_EQ(settings["timeSceneChange"], 5.0);
  EXPECT_EQ(settings["blackboardPresetIds"], json({left, right}));
  EXPECT_EQ(settings["stagePresetId"], stage);

  // A learnt left border, and deleted presets leaving the settings.
  const json unlimited = settings["borderLimits"];
  auto learnt = send(verb::post, device(id) + "/director/limit/LEFT");
  ASSERT_EQ(learnt.result_int(), 204) << learnt.body();
  // The camera stands on the whole stage, so its picture's left edge lies pi/4 to the left.
  const json limits = lectureSettings(id)["borderLimits"];
  EXPECT_NEAR(limits.value("leftBorder", 0.0), -kPi / 4, kAt) << limits;
  EXPECT_EQ(limits["rightBorder"], unlimited["rightBorder"]) << limits;
  for (const std::int64_t preset : {stage, left}) {
    ASSERT_EQ(send(verb::delete_, "/api/projects/active/presets/" + std::to_string(preset)).result_int(), 204);
  }
  settings = lectureSettings(id);
  EXPECT_EQ(settings["stagePresetId"], -1);
  EXPECT_EQ(settings["blackboardPresetIds"], json({right}));

  start();
  settings = lectureSettings(id);
  EXPECT_EQ(settings["stagePresetId"], -1);
  EXPECT_EQ(settings["blackboardPresetIds"], json({right}));
  EXPECT_EQ(settings["borderLimits"], limits);
  EXPECT_EQ(settings["timeTrackingSwitch"], 5.0);
}

}  // namespace
}  // namespace tavo::rest
