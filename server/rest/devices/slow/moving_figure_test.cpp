#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/test_client.h"
#include "http/test_server.h"
#include "testing/correlation.h"
#include "testing/ffmpeg_camera.h"
#include "testing/server_process.h"

// The main road on the real server program: ffmpeg plays a white figure swinging on black, the MJPEG input reads
// it, the person tracker runs the scene model on the crop camera's picture and the head-tracking director turns
// the crop camera after the figure.
namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::json;
using tavo::testing::FfmpegCamera;
using tavo::testing::ServerProcess;

// 30 frames a second: at 10 the figure and the camera's own turns move the figure by more than its head's width
// between two frames, and the tracker, which matches head boxes by overlap, takes it for a new person each time.
constexpr const char* kScene =
    "color=c=black:s=640x360:r=30[bg];color=c=white:s=24x60:r=30[fg];"
    "[bg][fg]overlay=x='300+200*sin(t)':y=150:shortest=1";
// Zoom 2: the crop is half the picture and can pan a quarter picture width either way.
constexpr double kZoomTwoFov = 0.9272952180016122;
constexpr double kPanRange = 0.196;
constexpr auto kSampling = 15s;

// The events of /api/state as they come, over one raw connection (the answer is chunked).
class EventStream {
 public:
  explicit EventStream(std::uint16_t port) : client_(port) {
    client_.writeRaw("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  // The messages that arrived within `wait`, in order.
  std::vector<json> poll(std::chrono::milliseconds wait) {
    client_.readRawUntil([](const std::string&) { return false; }, wait);
    const std::string& raw = client_.raw();
    if (offset_ == 0) {
      auto head = raw.find("\r\n\r\n");
      if (head == std::string::npos) return {};
      offset_ = head + 4;
    }
    // Complete chunks into the text, complete lines out of it.
    for (;;) {
      auto lineEnd = raw.find("\r\n", offset_);
      if (lineEnd == std::string::npos) break;
      auto size = std::stoul(raw.substr(offset_, lineEnd - offset_), nullptr, 16);
      if (size == 0 || lineEnd + 2 + size + 2 > raw.size()) break;
      text_ += raw.substr(lineEnd + 2, size);
      offset_ = lineEnd + 2 + size + 2;
    }
    std::vector<json> messages;
    for (auto end = text_.find('\n'); end != std::string::npos; end = text_.find('\n')) {
      std::string line = text_.substr(0, end);
      text_.erase(0, end + 1);
      if (line.rfind("data:", 0) != 0) continue;
      auto message = json::parse(line.substr(5), nullptr, false);
      if (message.is_array()) {
        for (auto& item : message) messages.push_back(item);
      } else if (!message.is_discarded()) {
        messages.push_back(message);
      }
    }
    return messages;
  }

 private:
  http::testing::TestClient client_;
  std::size_t offset_ = 0;
  std::string text_;
};

// One reading of GET /controller with the newest person-tracker message of the device before it.
struct Sample {
  double seconds = 0;
  json camera;
  std::optional<json> tracker;
};

struct SceneRun {
  std::vector<Sample> samples;
  std::vector<json> trackerMessages;
  std::string setupError;
  std::vector<json> trackerFeedback{};  // the device's PERSON_TRACKER feedback, sampled through the run
  std::string serverLog{};
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::optional<json> targetOf(const json& message) {
  for (const auto& person : message["persons"]) {
    if (person.value("target", false)) return person;
  }
  return std::nullopt;
}

// Direction changes of the pan, each counted once the pan went back by more than `hysteresis`.
int turns(const std::vector<double>& pans, double hysteresis) {
  if (pans.empty()) return 0;
  int count = 0;
  int direction = 0;  // 1 rising, -1 falling, 0 not yet known
  double high = pans.front(), low = pans.front();
  for (double pan : pans) {
    high = std::max(high, pan);
    low = std::min(low, pan);
    if (direction >= 0 && pan < high - hysteresis) {
      count += direction > 0;
      direction = -1;
      low = pan;
    } else if (direction <= 0 && pan > low + hysteresis) {
      count += direction < 0;
      direction = 1;
      high = pan;
    }
  }
  return count;
}

// What a run showed, the checks' inputs.
struct Figures {
  bool cameraHeld = true;  // the crop camera connected at zoom 2 in every sample
  std::string cameraFault;
  std::size_t messages = 0, withTarget = 0, offSize = 0;
  double sweep = 0;
  int turns = 0;
  std::size_t paired = 0, centred = 0;
  double correlation = 0;
  std::size_t correlated = 0;

  std::string toString() const {
    std::ostringstream text;
    text << messages << " person-tracker messages in 15 s, " << withTarget << " with a target; pan sweep " << sweep
         << " rad, " << turns << " turns; tracking point in the middle in " << centred << " of " << paired
         << " samples; pan correlation " << correlation << " over " << correlated << " samples";
    return text.str();
  }
};

Figures figuresOf(const SceneRun& run) {
  Figures figures;
  for (const auto& sample : run.samples) {
    const auto& camera = sample.camera;
    if (camera.value("model", json()) != "Simulator" || camera.value("connectionState", "") != "CONNECTED" ||
        std::abs(camera.value("horizontalFov", 0.0) - kZoomTwoFov) > 0.01) {
      figures.cameraHeld = false;
      figures.cameraFault = std::to_string(sample.seconds) + " s: " + camera.dump();
      break;
    }
  }
  figures.messages = run.trackerMessages.size();
  for (const auto& message : run.trackerMessages) {
    int width = message.value("frameWidth", 0), height = message.value("frameHeight", 0);
    figures.offSize += std::abs(width - 320) > 16 || std::abs(height - 180) > 9;
    figures.withTarget += targetOf(message).has_value();
  }
  std::vector<double> pans, cameraPans, targetPans;
  for (const auto& sample : run.samples) {
    double pan = sample.camera.value("panAngle", 0.0);
    pans.push_back(pan);
    if (!sample.tracker) continue;
    auto target = targetOf(*sample.tracker);
    if (!target) continue;
    ++figures.paired;
    double x = (*target)["trackingPoint"].value("x", -1.0);
    figures.centred += x >= 0.25 && x <= 0.75;
    const auto& position = (*target)["ptzPosition"];
    if (position.is_object()) {
      cameraPans.push_back(pan);
      targetPans.push_back(position["currentPosition"].value("pan", 0.0));
    }
  }
  if (!pans.empty()) {
    auto [lowest, highest] = std::minmax_element(pans.begin(), pans.end());
    figures.sweep = *highest - *lowest;
  }
  figures.turns = turns(pans, 0.05);
  figures.correlation = tavo::testing::correlation(cameraPans, targetPans);
  figures.correlated = cameraPans.size();
  return figures;
}

// The checks of a run that do not hold; empty when the camera followed the figure. The bounds leave room for the
// first seconds, in which the director finds the figure and the tracker takes it as its target.
std::vector<std::string> failedChecks(const SceneRun& run) {
  if (!run.setupError.empty()) return {run.setupError};
  const Figures f = figuresOf(run);
  const double seconds = std::chrono::duration<double>(kSampling).count();
  struct Check {
    bool holds;
    std::string what;
  };
  const Check checks[] = {
      {f.cameraHeld, "the crop camera at zoom 2 throughout: " + f.cameraFault},
      {f.offSize == 0, "every person-tracker message at the crop's size"},
      // The scene plays 30 frames a second; a sixth of them is the floor on a busy machine.
      {static_cast<double>(f.messages) >= 5 * seconds, "at least 5 person-tracker messages a second"},
      {f.withTarget * 2 >= f.messages, "a target in half the messages or more"},
      {f.sweep >= 1.5 * kPanRange, "the pan sweeping most of its range"},
      {f.turns >= 2, "the pan turning back at least twice"},
      {f.paired >= 20 && f.centred * 10 >= f.paired * 7, "the target's tracking point in the crop's middle"},
      {f.correlated >= 20 && f.correlation >= 0.7, "the camera's pan following the target's pan"},
  };
  std::vector<std::string> failed;
  for (const auto& check : checks) {
    if (!check.holds) failed.push_back(check.what);
  }
  if (!failed.empty()) failed.push_back("figures: " + f.toString());
  return failed;
}

std::string describe(const SceneRun& run, const std::vector<std::string>& failed) {
  std::ostringstream text;
  for (const auto& line : failed) text << "failed: " << line << "\n";
  for (const auto& sample : run.samples) {
    text << sample.seconds << " s pan " << sample.camera.value("panAngle", 0.0) << " fov "
         << sample.camera.value("horizontalFov", 0.0);
    if (sample.tracker) {
      text << " persons";
      for (const auto& person : (*sample.tracker)["persons"]) {
        text << " " << person.value("id", -1) << (person.value("target", false) ? "*" : "") << "@"
             << person["trackingPoint"].value("x", -1.0);
      }
      if (auto target = targetOf(*sample.tracker)) {
        text << " target x " << (*target)["trackingPoint"].value("x", -1.0);
        if ((*target)["ptzPosition"].is_object()) {
          text << " pan " << (*target)["ptzPosition"]["currentPosition"].value("pan", 0.0);
        }
      } else {
        text << " no target";
      }
    }
    text << "\n";
  }
  return text.str();
}

class MovingFigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!camera_.started()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(camera_.awaitListening(5s));
  }

  // Builds the road on a fresh server and samples it for 15 s.
  SceneRun play(const std::string& assetsDir, bool enableDirector) {
    SceneRun run;
    // A free port can be taken by another test before the server binds it: then again on others.
    std::unique_ptr<ServerProcess> started;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      auto folder = dir_.path() / ("server-" + std::to_string(attempt));
      auto candidate = std::make_unique<ServerProcess>(TAVO_RUNNER_PATH, folder, assetsDir);
      if (candidate->awaitStarted(30s)) {
        started = std::move(candidate);
      } else if (candidate->log().find("One or more of the following ports") == std::string::npos) {
        return {{}, {}, "the server did not start:\n" + candidate->log()};
      }
    }
    if (!started) return {{}, {}, "the server found no free ports"};
    ServerProcess& server = *started;
    http::testing::TestClient client(server.httpPort(), 10s);
    auto send = [&](verb method, const std::string& target, const json& body = nullptr) {
      return client.request(method, target, body.is_null() ? "" : body.dump(), {{"Content-Type", "application/json"}});
    };
    auto added = send(verb::post, "/api/devices/add");
    const std::int64_t id = json::parse(added.body())["id"].get<std::int64_t>();
    const std::string device = "/api/devices/" + std::to_string(id);

    json director = {{"ruleOfThirds", false},
                     {"sensitivity", 0.4},
                     {"target", {{"x", 0.5}, {"y", 0.33}}},
                     {"targetShotSize", "WIDE"},
                     {"panicBehavior", "DO_NOTHING"},
                     {"focusAssistEnabled", false},
                     {"steadyRadius", 0},
                     {"steadyResumeTimeSeconds", 0.5},
                     {"blockedAxes", {{"pan", false}, {"tilt", true}, {"zoom", true}}},
                     {"blockMovementWhenLive", false}};
    json patch = {{"patch",
                   {{"mjpegInput", {{"descriptor", {{"ip", camera_.url()}, {"type", "RAW"}}}}},
                    {"personTracker", json::object()},
                    {"simulatedCropController", json::object()},
                    {"headTrackingDirector", director}}}};
    if (auto answer = send(verb::put, device, patch); answer.result_int() != 200) {
      return {{}, {}, "PUT device: " + std::to_string(answer.result_int()) + " " + answer.body()};
    }
    for (const char* kind : {"INPUT_MJPEG", "CONTROLLER_SIMULATED_CROP", "PERSON_TRACKER"}) {
      if (auto answer = send(verb::post, device + "/" + kind + "/enable"); answer.result_int() != 204) {
        return {{}, {}, std::string("enable ") + kind + ": " + answer.body()};
      }
    }
    json zoom = {{"position", {{"pan", 0}, {"tilt", 0}, {"fov", kZoomTwoFov}}}};
    // The crop camera takes commands once it is connected.
    bool zoomed = false;
    for (int i = 0; i < 100 && !zoomed; ++i) {
      auto answer = send(verb::get, device + "/controller");
      auto state = json::parse(answer.body(), nullptr, false);
      if (answer.result_int() == 200 && state.value("connectionState", "") == "CONNECTED") {
        if (std::abs(state.value("horizontalFov", 0.0) - kZoomTwoFov) < 1e-3) {
          zoomed = true;
          break;
        }
        send(verb::post, device + "/controller/control", zoom);
      }
      std::this_thread::sleep_for(100ms);
    }
    if (!zoomed) return {{}, {}, "the crop camera did not reach zoom 2"};
    EventStream events(server.httpPort());
    std::optional<json> newest;
    auto isTracker = [&](const json& message) {
      return message.value("target", "") == "personTracker" && message.value("deviceId", -1) == id;
    };
    // The director starts once the zoom move is done (a director command would cut it short) and the tracker has
    // taken the figure as its target near the middle of the picture: before, the director could only chase raw
    // detections, and from the picture's edge its first turn is so fast that the tracker loses the figure.
    // A tracker without its model never takes one: no need to wait for it.
    auto trackerFailed = [&] {
      auto state = json::parse(send(verb::get, device).body(), nullptr, false);
      return state.is_object() && state["feedback"]["PERSON_TRACKER"].value("state", "") == "ERROR";
    };
    auto waitingSince = std::chrono::steady_clock::now();
    while (!newest && std::chrono::steady_clock::now() - waitingSince < 10s && !trackerFailed()) {
      for (auto& message : events.poll(100ms)) {
        if (!isTracker(message)) continue;
        auto target = targetOf(message);
        if (target && std::abs((*target)["trackingPoint"].value("x", 0.0) - 0.5) < 0.15) newest = message;
      }
    }
    if (enableDirector) send(verb::post, device + "/DIRECTOR_HEAD_TRACKING/enable");
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < kSampling) {
      for (auto& message : events.poll(60ms)) {
        if (isTracker(message)) {
          run.trackerMessages.push_back(message);
          newest = message;
        }
      }
      auto answer = send(verb::get, device + "/controller");
      auto camera = json::parse(answer.body(), nullptr, false);
      if (answer.result_int() != 200 || camera.is_discarded()) {
        return {{}, {}, "GET /controller: " + std::to_string(answer.result_int()) + " " + answer.body()};
      }
      run.samples.push_back(
          {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), camera, newest});
      if (run.samples.size() % 10 == 1) {
        auto state = json::parse(send(verb::get, device).body(), nullptr, false);
        if (state.is_object()) run.trackerFeedback.push_back(state["feedback"]["PERSON_TRACKER"]);
      }
      std::this_thread::sleep_for(40ms);
    }
    server.stop();
    run.serverLog = server.log();
    return run;
  }

  FfmpegCamera camera_{kScene, 60};
  http::testing::TempDir dir_;
};

TEST_F(MovingFigureTest, TheCropCameraFollowsTheFigure) {
  SceneRun run = play(std::string(TAVO_TEST_MODELS_DIR) + "/scene/assets", true);
  auto failed = failedChecks(run);
  EXPECT_TRUE(failed.empty()) << describe(run, failed);
  // Every model the tracker loads is in the folder: nothing missing is reported, in the feedback or the log.
  ASSERT_FALSE(run.trackerFeedback.empty());
  for (const auto& feedback : run.trackerFeedback) EXPECT_EQ(feedback.value("state", ""), "RUNNING") << feedback;
  for (const char* model : {"multipose_float32.onnx", "arcfaceresnet100-8.onnx", "reid.onnx"}) {
    EXPECT_EQ(run.serverLog.find(std::string(model) + " ("), std::string::npos) << model << " reported missing";
  }
  EXPECT_LE(occurrences(run.serverLog, "not (yet) available"), 2u);
  RecordProperty("figures", figuresOf(run).toString());
  std::cout << "figures: " << figuresOf(run).toString() << std::endl;
}

// The checks catch a camera that does not follow: with the director off the camera stays where it was put.
TEST_F(MovingFigureTest, WithoutTheDirectorTheChecksFail) {
  SceneRun run = play(std::string(TAVO_TEST_MODELS_DIR) + "/scene/assets", false);
  auto failed = failedChecks(run);
  ASSERT_TRUE(run.setupError.empty()) << run.setupError;
  EXPECT_FALSE(failed.empty()) << describe(run, failed);
}

// And without the model there is no target to follow.
TEST_F(MovingFigureTest, WithoutTheModelTheChecksFail) {
  std::filesystem::create_directories(dir_.path() / "empty-assets");
  SceneRun run = play((dir_.path() / "empty-assets").string(), true);
  auto failed = failedChecks(run);
  ASSERT_TRUE(run.setupError.empty()) << run.setupError;
  EXPECT_FALSE(failed.empty()) << describe(run, failed);
  // The feedback names the model the tracker cannot do without; the start names every missing file once.
  ASSERT_FALSE(run.trackerFeedback.empty());
  EXPECT_EQ(run.trackerFeedback.back(),
            json({{"state", "ERROR"},
                  {"message",
                   "Asset not found (pose detection). Please check for Antivirus blocks or reinstall "
                   "TavoSuite."}}));
  EXPECT_EQ(occurrences(run.serverLog,
                        "Model files not found: multipose_float32.onnx (person tracking), "
                        "rfdetr_nano_50_xlarge.sim.onnx (horse tracking), arcfaceresnet100-8.onnx "
                        "(face identification), reid.onnx (re-identification), yamnet.onnx (sound "
                        "classification). Put them into " +
                            (dir_.path() / "empty-assets").string()),
            1u);
}

}  // namespace
}  // namespace tavo::rest
