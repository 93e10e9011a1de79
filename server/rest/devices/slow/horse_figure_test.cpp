#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "http/test_server.h"
#include "rest/testing/live_state_reader.h"
#include "rest/testing/rest_answers.h"
#include "testing/ffmpeg_camera.h"

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;

// A white 24 x 60 figure swinging across a black 640 x 360 picture, once every 2 pi seconds.
constexpr const char* kMovingFigure =
    "color=c=black:s=640x360:r=10[bg];color=c=white:s=24x60:r=10[fg];"
    "[bg][fg]overlay=x='300+200*sin(t)':y=150:shortest=1";

// The whole server with the scene model as its horse model: the horse and rider stand at the top left of the
// brightest region, so the tracked horse must follow ffmpeg's figure over MJPEG.
TEST(HorseFigureTest, TheTrackedHorseFollowsTheMovingFigure) {
  tavo::testing::FfmpegCamera camera(kMovingFigure);
  if (!camera.started()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(camera.awaitListening(5s));

  http::testing::TempDir dir;
  const auto assets = dir.path() / "assets";
  std::filesystem::create_directories(assets);
  std::filesystem::copy_file(std::string(TAVO_TEST_MODELS_DIR) + "/variants/rfdetr_scene.onnx",
                             assets / "rfdetr_nano_50_xlarge.sim.onnx");
  app::Application server(
      testing::loopbackServerConfiguration(dir.path()).with("tavosuite.assets-dir", assets.string()));
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto send = [&](verb method, const std::string& target, std::string body = "") {
    return testing::call(client, method, target, std::move(body));
  };

  const auto id = send(verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
  const auto device = "/api/devices/" + std::to_string(id);
  testing::LiveStateReader states(server.httpPort(), "horseTracker", id);
  const auto patch = json({{"patch",
                            {{"mjpegInput", {{"descriptor", {{"ip", camera.url()}, {"type", "RAW"}}}}},
                             {"horseTracker", {{"trackingMode", "ALL"}}}}}});
  ASSERT_EQ(send(verb::put, device, patch.dump()).status, 200);
  ASSERT_EQ(send(verb::post, device + "/INPUT_MJPEG/enable").status, 204);
  ASSERT_EQ(send(verb::post, device + "/HORSE_TRACKER/enable").status, 204);

  // Eight seconds: more than one swing of the figure. A busy machine analyses fewer frames; then it reads on until
  // thirty of them showed the horse.
  auto oneHorse = [](const std::vector<json>& messages) {
    return std::count_if(messages.begin(), messages.end(), [](const json& m) { return m["horses"].size() == 1; });
  };
  states.readFor(8s);
  states.readUntil([&](const std::vector<json>& messages) { return oneHorse(messages) >= 30; }, 20s);
  std::vector<double> xs;
  std::vector<double> ys;
  for (const json& message : states.messages()) {
    if (message["horses"].size() != 1) continue;
    xs.push_back(message["horses"][0]["trackingPoint"]["x"].get<double>());
    ys.push_back(message["horses"][0]["trackingPoint"]["y"].get<double>());
  }
  const std::string seen = ::testing::PrintToString(xs);
  ASSERT_GE(xs.size(), 30u) << states.messages().size() << " messages";
  // The saddle sits half a horse right of the figure's left edge, which swings over 100..500 of 640 pixels.
  const auto [left, right] = std::minmax_element(xs.begin(), xs.end());
  EXPECT_LT(*left, 0.3) << seen;
  EXPECT_GT(*right, 0.7) << seen;
  EXPECT_GT(*left, 0.15) << seen;
  EXPECT_LT(*right, 0.9) << seen;
  // Its height stays with the figure's top at 150 of 360 rows.
  for (double y : ys) EXPECT_NEAR(y, 150.0 / 360.0 + 0.15, 0.03);
  server.stop();
}

}  // namespace
}  // namespace tavo::rest
