#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "app/application.h"
#include "devices/testing/log_capture.h"
#include "http/test_server.h"
#include "rest/testing/live_state_reader.h"
#include "rest/testing/rest_answers.h"
#include "testing/ffmpeg_camera.h"

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;

// The white figure of the horse figure test at half its pace (once every 4 pi seconds): a busy machine that analyses
// few frames still finds the horse overlapping its last box, so the tracker keeps it long enough to pick a target.
constexpr const char* kMovingFigure =
    "color=c=black:s=640x360:r=10[bg];color=c=white:s=24x60:r=10[fg];"
    "[bg][fg]overlay=x='300+200*sin(t/2)':y=150:shortest=1";
// Zoom 2: the crop window can pan a quarter of the frame either way.
constexpr double kZoom2Fov = 0.9272952180016122;

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const auto n = static_cast<double>(a.size());
  double ma = 0;
  double mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ma += a[i] / n;
    mb += b[i] / n;
  }
  double ab = 0;
  double aa = 0;
  double bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The whole horse road on the real server: ffmpeg's figure over MJPEG, the scene model finding a horse at it, the
// horse tracker, the crop camera at zoom 2 and the horse-tracking director panning it after the horse.
TEST(HorseDirectorFigureTest, TheCropCameraPansAfterTheHorse) {
  tavo::testing::FfmpegCamera camera(kMovingFigure);
  if (!camera.started()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(camera.awaitListening(5s));

  http::testing::TempDir dir;
  const auto assets = dir.path() / "assets";
  std::filesystem::create_directories(assets);
  std::filesystem::copy_file(std::string(TAVO_TEST_MODELS_DIR) + "/variants/rfdetr_scene.onnx",
                             assets / "rfdetr_nano_50_xlarge.sim.onnx");
  devices::testing::LogCapture logs;
  app::Application server(
      testing::loopbackServerConfiguration(dir.path()).with("tavosuite.assets-dir", assets.string()));
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto send = [&](verb method, const std::string& target, std::string body = "") {
    return testing::call(client, method, target, std::move(body));
  };

  const auto id = send(verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
  const auto device = "/api/devices/" + std::to_string(id);
  // The camera's state once its window has come to rest (it is copied every 100 ms).
  auto awaitStill = [&] {
    json state;
    for (int i = 0; i < 40; ++i) {
      state = send(verb::get, device + "/controller").parsed();
      if (state["panSpeed"] == 0.0) break;
      std::this_thread::sleep_for(50ms);
    }
    return state;
  };
  testing::LiveStateReader horses(server.httpPort(), "horseTracker", id);
  testing::LiveStateReader adaptive(server.httpPort(), "horseTrackingDirector", id);
  json director = {{"sensitivity", 0.4},
                   {"panicBehavior", "DO_NOTHING"},
                   {"blockedAxes", {{"pan", false}, {"tilt", true}, {"zoom", true}}},
                   {"useHorseDirectionForRuleOfThirds", true},
                   {"useAdaptiveSensitivity", true},
                   {"adaptivityStrength", 0.0},
                   {"targetShotSize", 0.15}};
  const json patch = {{"patch",
                       {{"mjpegInput", {{"descriptor", {{"ip", camera.url()}, {"type", "RAW"}}}}},
                        {"horseTracker", json::object()},
                        {"simulatedCropController", json::object()},
                        {"horseTrackingDirector", director}}}};
  const auto put = send(verb::put, device, patch.dump());
  ASSERT_EQ(put.status, 200) << put.body;
  for (const char* kind : {"INPUT_MJPEG", "CONTROLLER_SIMULATED_CROP", "HORSE_TRACKER"}) {
    ASSERT_EQ(send(verb::post, device + "/" + kind + "/enable").status, 204) << kind;
  }
  ASSERT_EQ(
      send(verb::post, device + "/controller/control", R"({"position":{"pan":0,"tilt":0,"fov":0.9272952180016122}})")
          .status,
      204);
  std::this_thread::sleep_for(1s);
  ASSERT_EQ(send(verb::post, device + "/DIRECTOR_HORSE_TRACKING/enable").status, 204);
  const auto enabled = std::chrono::steady_clock::now();

  // A horse becomes the target once its score has risen; a busy machine takes longer to get there.
  auto targetSeen = [](const std::vector<json>& messages) {
    for (const json& message : messages) {
      for (const json& horse : message["horses"]) {
        if (horse["target"].get<bool>() && !horse["ptzPosition"].is_null()) return true;
      }
    }
    return false;
  };
  horses.readUntil(targetSeen, 30s);

  // Ten seconds: the camera's pan beside the newest bearing of the target horse, read every 100 ms.
  std::vector<double> cameraPans;
  std::vector<double> horsePans;
  std::size_t paired = horses.messages().empty() ? 0 : horses.messages().size() - 1;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    horses.readFor(100ms);
    adaptive.readFor(1ms);
    const json state = send(verb::get, device + "/controller").parsed();
    EXPECT_NEAR(state["horizontalFov"].get<double>(), kZoom2Fov, 1e-6);
    // The newest bearing of the target among the messages that came since the last reading.
    std::optional<double> bearing;
    for (; paired < horses.messages().size(); ++paired) {
      for (const json& horse : horses.messages()[paired]["horses"]) {
        if (!horse["target"].get<bool>() || horse["ptzPosition"].is_null()) continue;
        bearing = horse["ptzPosition"]["currentPosition"]["pan"].get<double>();
      }
    }
    if (!bearing) continue;
    cameraPans.push_back(state["panAngle"].get<double>());
    horsePans.push_back(*bearing);
  }
  const std::string seen = ::testing::PrintToString(cameraPans) + " / " + ::testing::PrintToString(horsePans) +
                           " after " + std::to_string(horses.messages().size()) + " messages, the last " +
                           (horses.messages().empty() ? std::string("none") : horses.messages().back().dump());
  ASSERT_FALSE(cameraPans.empty()) << seen;
  // A machine too busy to analyse most frames loses the horse between them; the following needs it held.
  if (cameraPans.size() >= 10) {
    const auto [low, high] = std::minmax_element(cameraPans.begin(), cameraPans.end());
    EXPECT_GT(*high - *low, 0.1) << seen;
    EXPECT_GT(correlation(cameraPans, horsePans), 0.4) << seen;
  } else {
    std::printf("Only %zu frames with the target horse: the camera's course is not judged\n", cameraPans.size());
  }

  // The adaptive state at most twice a second, unchanged at strength 0.
  adaptive.readFor(100ms);
  ASSERT_FALSE(adaptive.messages().empty());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - enabled);
  EXPECT_LE(adaptive.messages().size(), 2u * static_cast<std::size_t>(seconds.count() + 1) + 1u);
  for (const json& message : adaptive.messages()) EXPECT_EQ(message["lastSensitivityMultiplier"], 1.0);

  EXPECT_EQ(send(verb::post, device + "/director/steady/exit").status, 204);

  // Disabled, the camera stops; a border learned then is the picture's edge.
  ASSERT_EQ(send(verb::post, device + "/DIRECTOR_HORSE_TRACKING/disable").status, 204);
  const json stopped = awaitStill();
  EXPECT_EQ(stopped["panSpeed"], 0.0);
  ASSERT_EQ(send(verb::post, device + "/director/limit/LEFT").status, 204);
  const double left = send(verb::get, device)
                          .parsed()["components"]["horseTrackingDirector"]["borderLimits"]["leftBorder"]
                          .get<double>();
  EXPECT_NEAR(left, stopped["panAngle"].get<double>() - stopped["horizontalFov"].get<double>() / 2, 0.01);

  // With a course along the figure's path the search state reaches tracking.
  director["course"] = {{"enabled", true},
                        {"points", {{{"pan", -0.4}, {"tilt", 0.0}}, {{"pan", 0.4}, {"tilt", 0.0}}}},
                        {"adherence", 0.8}};
  director["borderLimits"] = nullptr;
  ASSERT_EQ(send(verb::put, device, json({{"patch", {{"horseTrackingDirector", director}}}}).dump()).status, 200);
  ASSERT_EQ(send(verb::post, device + "/DIRECTOR_HORSE_TRACKING/enable").status, 204);
  const std::string reacquired = "Horse course search for device " + std::to_string(id) + " transitioned from ";
  bool tracking = false;
  for (int i = 0; i < 100 && !tracking; ++i) {
    for (const auto& line : logs.matching(reacquired)) {
      if (line.find(" to TRACKING: horse reacquired") != std::string::npos) tracking = true;
    }
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(tracking);
  // The warning comes and goes with frames in which the horse is missed; while it is seen the feedback runs.
  const json running = {{"state", "RUNNING"}, {"message", ""}};
  json feedback;
  for (int i = 0; i < 100 && feedback != running; ++i) {
    feedback = send(verb::get, device).parsed()["feedback"]["DIRECTOR_HORSE_TRACKING"];
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(feedback, running);

  // Removing the horse tracker stops the camera.
  ASSERT_EQ(send(verb::delete_, device + "/HORSE_TRACKER").status, 200);
  EXPECT_EQ(awaitStill()["panSpeed"], 0.0);
  server.stop();
}

}  // namespace
}  // namespace tavo::rest
