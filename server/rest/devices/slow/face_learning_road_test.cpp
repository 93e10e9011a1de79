#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/application.h"
#include "http/test_server.h"
#include "testing/ffmpeg_camera.h"

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using tavo::testing::FfmpegCamera;
using ::testing::HasSubstr;

// An orange (0xFF8000) figure swaying on black; the generated scene model draws a person facing the camera over
// the picture's bright region, and the generated face model answers the crop's channel means. Learning needs the
// target kept for five seconds: the figure moves at most 40 pixels a second, so that a tracker seeing only a few
// frames a second on a loaded machine still finds it where it was.
constexpr const char* kScene =
    "color=c=black:s=640x360:r=10[bg];color=c=0xFF8000:s=24x60:r=10[fg];"
    "[bg][fg]overlay=x='300+40*sin(t)':y=150:shortest=1";

// The real server on the generated models of `assets`, with a device whose MJPEG input is ffmpeg and whose
// person tracker recognises faces.
class FaceRoad {
 public:
  explicit FaceRoad(const std::filesystem::path& assets)
      : server_(core::Configuration::fromEntries({{"http.host", "127.0.0.1"},
                                                  {"http.port", "0"},
                                                  {"http.ssl-port", "0"},
                                                  {"tavosuite.user-dir", dir_.path().string()},
                                                  {"tavosuite.assets-dir", assets.string()},
                                                  {"tavosuite.mdns.enabled", "false"},
                                                  {"tavosuite.preferences-dir", (dir_.path() / "prefs").string()}})) {
    server_.start();
    client_.emplace(server_.httpPort());
  }
  ~FaceRoad() { server_.stop(); }

  http::testing::TestResponse send(verb method, const std::string& target, std::string body = "") {
    return client_->request(method, target, std::move(body), {{"Content-Type", "application/json"}});
  }
  void buildDevice(const std::string& cameraUrl, bool faceIdEnabled) {
    id_ = json::parse(send(verb::post, "/api/devices/add").body())["id"].get<std::int64_t>();
    const auto patch = json({{"patch",
                              {{"mjpegInput", {{"descriptor", {{"ip", cameraUrl}, {"type", "RAW"}}}}},
                               {"personTracker", {{"faceIdEnabled", faceIdEnabled}}}}}});
    ASSERT_EQ(send(verb::put, device(), patch.dump()).result_int(), 200u);
    ASSERT_EQ(send(verb::post, device() + "/INPUT_MJPEG/enable").result_int(), 204u);
    ASSERT_EQ(send(verb::post, device() + "/PERSON_TRACKER/enable").result_int(), 204u);
  }
  std::string device() const { return "/api/devices/" + std::to_string(id_); }
  json get(const std::string& target) { return json::parse(send(verb::get, target).body()); }
  json trackerFeedback() { return get(device())["feedback"]["PERSON_TRACKER"]; }
  // The persons of the device's person-tracker messages during `seconds` of /api/state.
  std::vector<json> statePersons(int seconds) {
    const std::string command = "curl -s -N --max-time " + std::to_string(seconds) +
                                " http://127.0.0.1:" + std::to_string(server_.httpPort()) + "/api/state";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
      pclose(pipe);
    }
    std::vector<json> persons;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("data:", 0) != 0) continue;
      const auto message = json::parse(line.substr(5), nullptr, false);
      for (const auto& item : message.is_array() ? message : json::array({message})) {
        if (item.value("target", "") != "personTracker" || item.value("deviceId", -1) != id_) continue;
        for (const auto& person : item["persons"]) persons.push_back(person);
      }
    }
    return persons;
  }
  std::string metrics() { return send(verb::get, "/q/metrics").body(); }

 private:
  http::testing::TempDir dir_;
  app::Application server_;
  std::optional<http::testing::TestClient> client_;
  std::int64_t id_ = 0;
};

const std::filesystem::path kModels = std::filesystem::path(TAVO_TEST_MODELS_DIR) / "assets";

// The scene's pose model and the chosen embedding models in a folder of their own. The scene model follows the
// figure's outline; one that marks a single pixel of it jitters with the picture's compression, enough for the
// tracker to lose the target now and then, which ends a learning at once.
std::unique_ptr<http::testing::TempDir> assetsWith(const std::vector<std::string>& embeddingModels) {
  auto assets = std::make_unique<http::testing::TempDir>();
  const auto scene = std::filesystem::path(TAVO_TEST_MODELS_DIR) / "scene" / "assets";
  std::filesystem::copy_file(scene / "multipose_float32.onnx", assets->path() / "multipose_float32.onnx");
  for (const auto& name : embeddingModels) std::filesystem::copy_file(kModels / name, assets->path() / name);
  return assets;
}

template <typename Condition>
bool within(std::chrono::seconds limit, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

TEST(FaceLearningRoadTest, TheFigureBecomesANewPersonAndLearningMakesItPermanent) {
  FfmpegCamera camera(kScene);
  if (!camera.started()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(camera.awaitListening(20s));
  const auto assets = assetsWith({"arcfaceresnet100-8.onnx", "reid.onnx"});
  FaceRoad road(assets->path());
  road.buildDevice(camera.url(), true);

  // Generous limits: on a loaded machine the Debug models may take seconds per frame.
  json faces;
  ASSERT_TRUE(within(60s, [&] {
    faces = road.get("/api/faces/embeddings");
    return faces.size() == 1;
  })) << faces.dump();
  const auto vector = faces[0]["embeddings"][0];
  ASSERT_EQ(vector.size(), 512u) << faces.dump();
  double length = 0;
  for (const auto& value : vector) length += value.get<double>() * value.get<double>();
  EXPECT_NEAR(std::sqrt(length), 1.0, 1e-4);
  EXPECT_NEAR(vector[0].get<double>(), 0.894, 0.03);  // orange's R, G, B
  EXPECT_NEAR(vector[1].get<double>(), 0.449, 0.05);
  EXPECT_NEAR(vector[2].get<double>(), 0.0, 0.05);
  for (std::size_t i = 3; i < vector.size(); ++i) EXPECT_EQ(vector[i].get<double>(), 0.0) << i;
  EXPECT_EQ(faces[0]["name"], "New Person");
  const auto faceId = faces[0]["id"].get<std::int64_t>();

  std::vector<json> persons;
  ASSERT_TRUE(within(60s, [&] {
    persons = road.statePersons(1);
    return !persons.empty() && persons.back()["faceId"] == faceId;
  })) << (persons.empty() ? "no person" : persons.back().dump());
  EXPECT_EQ(persons.back()["faceIdName"], "New Person");
  ASSERT_EQ(road.send(verb::post, "/api/faces/" + std::to_string(faceId) + "?newName=Orange").result_int(), 204u);
  ASSERT_TRUE(within(60s, [&] {
    persons = road.statePersons(1);
    return !persons.empty() && persons.back()["faceIdName"] == "Orange";
  }));

  json metrics;
  EXPECT_TRUE(within(60s, [&] {
    metrics = json::parse(road.metrics());
    auto counted = [&](const char* timer) { return metrics.contains(timer) && metrics[timer].value("count", 0) >= 1; };
    return counted("faceRecognition") && counted("reId");
  })) << metrics.dump();
  for (const char* name : {"faceRecognitionQueue", "reIdQueue", "faceRecognitionSkipped", "reIdSkipped"}) {
    EXPECT_TRUE(metrics.contains(name)) << name;
  }

  const auto started = std::chrono::steady_clock::now();
  const auto learned = road.send(verb::post, road.device() + "/tracker/learn");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(learned.result_int(), 200u) << learned.body();
  EXPECT_GT(took, 3500ms);
  EXPECT_LT(took, 40s);  // within the resource's own limit of 30 s
  const auto identity = json::parse(learned.body());
  EXPECT_EQ(identity["id"], faceId);
  EXPECT_EQ(identity["temporary"], false);
  ASSERT_FALSE(identity["previewImages"].empty());
  EXPECT_EQ(identity["previewImages"][0]["base64Data"].get<std::string>().rfind("/9j/", 0), 0u);  // JPEG

  std::this_thread::sleep_for(6s);
  EXPECT_EQ(road.get("/api/faces/embeddings").size(), 1u);
}

TEST(FaceLearningRoadTest, WithoutTheFaceModelTheTrackerNamesItAndLearningFindsNoFace) {
  FfmpegCamera camera(kScene);
  if (!camera.started()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(camera.awaitListening(20s));
  const auto assets = assetsWith({"reid.onnx"});
  FaceRoad road(assets->path());
  road.buildDevice(camera.url(), false);

  json feedback;
  ASSERT_TRUE(within(60s, [&] {
    feedback = road.trackerFeedback();
    return feedback["state"] == "ERROR";
  })) << feedback.dump();
  EXPECT_EQ(feedback["message"],
            "Asset not found (face id). Please check for Antivirus blocks or reinstall TavoSuite.");
  ASSERT_TRUE(within(60s, [&] {
    const auto persons = road.statePersons(1);
    return !persons.empty() && persons.back()["target"] == true;
  }));

  const auto started = std::chrono::steady_clock::now();
  const auto learned = road.send(verb::post, road.device() + "/tracker/learn");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(learned.result_int(), 400u);
  EXPECT_EQ(learned.body(), "No person to learn");
  EXPECT_GT(took, 3500ms);  // five crops a second apart
  EXPECT_LT(took, 40s);     // within the resource's own limit of 30 s
}

}  // namespace
}  // namespace tavo::rest
