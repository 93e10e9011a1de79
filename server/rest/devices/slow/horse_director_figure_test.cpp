#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "app/application.h"
#include "devices/testing/log_capture.h"
#include "http/test_server.h"
#include "rest/testing/live_state_reader.h"
#include "rest/testing/rest_answers.h"
#include "testing/correlation.h"
#include "testing/ffmpeg_camera.h"

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;

// The README's figure: 90 pixels either way (about +-0.16 rad), within the +-0.196 rad the crop window pans at
// zoom 2, so the camera follows it without meeting its limit.
constexpr const char* kMovingFigure =
    "color=c=black:s=640x360:r=10[bg];color=c=white:s=24x60:r=10[fg];"
    "[bg][fg]overlay=x='300+90*sin(t)':y=150:shortest=1";
// Zoom 2: the crop window can pan a quarter of the frame either way, pi/16 rad.
constexpr double kZoom2Fov = 0.9272952180016122;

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
  // The first error of the rule of thirds is large, and the camera's first correction can carry it past the horse
  // once; a user judges the following after that, as the next ten seconds do.
  horses.readFor(6s);

  // Ten seconds, judged as a user watching would: every analysed frame's message says whether the target horse
  // is there and which it is, and every 100 ms the camera's pan is read beside the newest bearing of the target.
  std::vector<double> cameraPans;
  std::vector<double> horsePans;
  const std::size_t first = horses.messages().size();
  std::size_t paired = first;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    horses.readFor(100ms);
    adaptive.readFor(1ms);
    const json state = send(verb::get, device + "/controller").parsed();
    EXPECT_NEAR(state["horizontalFov"].get<double>(), kZoom2Fov, 1e-6);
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
  std::size_t analysed = 0;
  std::size_t withTarget = 0;
  std::set<std::int64_t> targetIds;
  for (std::size_t i = first; i < horses.messages().size(); ++i) {
    ++analysed;
    for (const json& horse : horses.messages()[i]["horses"]) {
      if (!horse["target"].get<bool>() || horse["ptzPosition"].is_null()) continue;
      ++withTarget;
      targetIds.insert(horse["id"].get<std::int64_t>());
      break;
    }
  }
  const double share = analysed == 0 ? 0.0 : static_cast<double>(withTarget) / static_cast<double>(analysed);
  const double following = tavo::testing::correlation(cameraPans, horsePans);
  std::printf(
      "%zu analysed frames, the target in %.0f %%, %zu target ids, pan/bearing correlation %.3f over %zu "
      "samples\n",
      analysed, share * 100, targetIds.size(), following, cameraPans.size());
  const std::string seen = ::testing::PrintToString(cameraPans) + " / " + ::testing::PrintToString(horsePans) +
                           " after " + std::to_string(horses.messages().size()) + " messages, the last " +
                           (horses.messages().empty() ? std::string("none") : horses.messages().back().dump());
  // Fewer than two analysed frames a second would leave a user without a following camera too.
  ASSERT_GE(analysed, 20u) << seen;
  EXPECT_GT(share, 0.7) << seen;
  EXPECT_LE(targetIds.size(), 2u) << seen;
  ASSERT_GE(cameraPans.size(), 10u) << seen;
  const auto [low, high] = std::minmax_element(cameraPans.begin(), cameraPans.end());
  EXPECT_GT(*high - *low, 0.1) << seen;
  EXPECT_GT(following, 0.8) << seen;

  // Deselected, the camera stops where it is and no horse becomes the target by itself. The id of a horse in the
  // newest message takes it back; the figure can leave the standing window and come back as a new horse in
  // between, so a user looks again then.
  ASSERT_EQ(send(verb::post, device + "/tracker/target/-1").status, 204);
  // The stop goes out with the next analysed frame, and the state is copied every 100 ms: within a second the
  // camera stands, and stays. Where it stands is where the window was, which may be at its limit; a camera left at
  // its last speed would still be on its way there for most of the figure's path.
  json stood;
  for (int i = 0; i < 10; ++i) {
    horses.readFor(100ms);
    stood = send(verb::get, device + "/controller").parsed();
    if (stood["panSpeed"] == 0.0) break;
  }
  EXPECT_EQ(stood["panSpeed"], 0.0) << stood;
  const std::size_t deselected = horses.messages().size();
  const double stoodAt = stood["panAngle"].get<double>();
  for (int i = 0; i < 20; ++i) {
    horses.readFor(100ms);
    const json state = send(verb::get, device + "/controller").parsed();
    EXPECT_EQ(state["panSpeed"], 0.0) << state;
    EXPECT_NEAR(state["panAngle"].get<double>(), stoodAt, 1e-9) << state;
  }
  for (std::size_t i = deselected; i < horses.messages().size(); ++i) {
    for (const json& horse : horses.messages()[i]["horses"]) {
      EXPECT_FALSE(horse["target"].get<bool>()) << horses.messages()[i].dump();
    }
  }
  bool takenBack = false;
  for (int attempt = 0; attempt < 5 && !takenBack; ++attempt) {
    const std::size_t from = horses.messages().size();
    auto newestHorse = [&](const std::vector<json>& messages) -> std::optional<std::int64_t> {
      for (std::size_t i = messages.size(); i > from; --i) {
        const json& seenHorses = messages[i - 1]["horses"];
        if (!seenHorses.empty()) return seenHorses[0]["id"].get<std::int64_t>();
      }
      return std::nullopt;
    };
    horses.readUntil([&](const std::vector<json>& messages) { return newestHorse(messages).has_value(); }, 5s);
    const auto id = newestHorse(horses.messages());
    if (!id) continue;
    ASSERT_EQ(send(verb::post, device + "/tracker/target/" + std::to_string(*id)).status, 204);
    const std::size_t chosen = horses.messages().size();
    takenBack = horses.readUntil(
        [&](const std::vector<json>& messages) {
          for (std::size_t i = chosen; i < messages.size(); ++i) {
            for (const json& horse : messages[i]["horses"]) {
              if (horse["target"].get<bool>()) return true;
            }
          }
          return false;
        },
        1s);
  }
  EXPECT_TRUE(takenBack);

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
