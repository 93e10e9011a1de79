#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "http/test_server.h"
#include "rest/testing/rest_answers.h"
#include "testing/alsa_capture_devices.h"

namespace tavo::components {
namespace {

using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr long kScoredSamples = 521;
constexpr const char* kAssetMissing =
    "Asset not found (sound classification). Please check for Antivirus blocks or reinstall TavoSuite.";

// A server with one device whose audio input hears the FIFO device and whose audio analyser is installed.
class AnalysingServer {
 public:
  explicit AnalysingServer(const std::filesystem::path& folder, const std::filesystem::path& assets)
      : server_(configuration(folder, assets)) {
    server_.start();
    client_.emplace(server_.httpPort());
    id_ = rest::testing::call(*client_, verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
    device_ = "/api/devices/" + std::to_string(id_);
    auto updated = rest::testing::call(*client_, verb::put, device_, R"({"patch": {"audioInput": {"descriptor":
        {"name": "tavofifo", "hostApi": "ALSA", "channels": 1, "isDefaultHostApi": true}, "channel": 0},
        "audioAnalyzer": {}}})");
    EXPECT_EQ(updated.status, 200) << updated.body;
    EXPECT_EQ(rest::testing::call(*client_, verb::post, device_ + "/INPUT_AUDIO/enable").status, 204);
  }
  ~AnalysingServer() { server_.stop(); }

  int call(verb method, const std::string& path) {
    return rest::testing::call(*client_, method, device_ + path).status;
  }
  // The analyser's feedback once it is `state`, or the last one seen within 30 s (a loaded machine).
  json analyserFeedback(const std::string& state) {
    json feedback;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
      feedback = rest::testing::call(*client_, verb::get, device_).parsed()["feedback"]["AUDIO_ANALYZER"];
      if (feedback["state"] == state) break;
      std::this_thread::sleep_for(50ms);
    }
    return feedback;
  }
  std::uint16_t port() const { return server_.httpPort(); }
  std::int64_t id() const { return id_; }

 private:
  static core::Configuration configuration(const std::filesystem::path& folder, const std::filesystem::path& assets) {
    auto entries = rest::testing::loopbackServerConfiguration(folder).entries();
    entries["tavosuite.assets-dir"] = assets.string();
    return core::Configuration::fromEntries(entries);
  }

  app::Application server_;
  std::optional<http::testing::TestClient> client_;
  std::int64_t id_ = 0;
  std::string device_;
};

// The "audioLabel" messages of one device in the live-state stream from `from` on; a line still arriving is left
// for the next look.
std::vector<json> audioLabels(const std::string& text, std::int64_t deviceId, std::size_t from = 0) {
  std::vector<json> labels;
  for (auto at = text.find("data:", from); at != std::string::npos; at = text.find("data:", at + 1)) {
    auto end = text.find('\n', at);
    if (end == std::string::npos) break;
    auto message = json::parse(text.substr(at + 5, end - at - 5), nullptr, false);
    if (message.is_discarded()) continue;
    if (message["target"] == "audioLabel" && message["deviceId"] == deviceId) labels.push_back(message["labels"]);
  }
  return labels;
}

// The generated model scores a window with its first 521 samples. One sample in every 521 is 0.9 and the rest are
// silence, so whatever stretch a window cuts, it is heard as exactly one sound at 0.9. Which sound depends on where
// the capture began in the writer's cycle (a FIFO may hand a new reader what an earlier one left unread), so only
// the shape of the labels is checked here; the component's own tests pin the label of each position.
TEST(AudioAnalyzerAppTest, TheAnalyserLabelsWhatTheMicrophoneHearsAndSaysWhenItCannot) {
  http::testing::TempDir dir;
  testing::AlsaCaptureDevices devices;
  testing::FifoSignalWriter speech(devices.home() / "speech.fifo",
                                   [](long frame) { return frame % kScoredSamples == 0 ? 0.9f : 0.0f; });
  devices.addDevice("tavofifo", speech.path(), 1);

  {
    AnalysingServer server(dir.path() / "with-model", std::filesystem::path(TAVO_TEST_MODELS_DIR) / "assets");
    http::testing::TestClient states(server.port());
    states.writeRaw("GET /api/state HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(server.call(verb::post, "/AUDIO_ANALYZER/enable"), 204);
    EXPECT_EQ(server.analyserFeedback("RUNNING")["state"], "RUNNING");

    // The first window is complete after six blocks, 0.98 s of sound. On a loaded machine the FIFO device may
    // hand a window a broken stretch of the signal (several sounds at once); later windows are whole again.
    auto heard = states.readRawUntil(
        [&](const std::string& text) {
          for (const auto& labels : audioLabels(text, server.id())) {
            if (labels.size() == 1) return true;
          }
          return false;
        },
        30s);
    const auto labels = audioLabels(heard, server.id());
    const auto one = std::find_if(labels.begin(), labels.end(), [](const json& l) { return l.size() == 1; });
    ASSERT_NE(one, labels.end()) << heard;
    EXPECT_EQ(one->begin().value(), 0.9) << heard;

    // Only what comes after the disabling counts: labels cleared before the analyser ran are older.
    const auto disabledAt = heard.size();
    ASSERT_EQ(server.call(verb::post, "/AUDIO_ANALYZER/disable"), 204);
    auto afterDisable = states.readRawUntil(
        [&](const std::string& text) {
          for (const auto& later : audioLabels(text, server.id(), disabledAt)) {
            if (later.empty()) return true;
          }
          return false;
        },
        30s);
    const auto later = audioLabels(afterDisable, server.id(), disabledAt);
    ASSERT_FALSE(later.empty()) << afterDisable;
    EXPECT_EQ(later.back(), json::object()) << afterDisable;
  }

  {
    http::testing::TempDir noAssets;
    AnalysingServer server(dir.path() / "without-model", noAssets.path());
    ASSERT_EQ(server.call(verb::post, "/AUDIO_ANALYZER/enable"), 204);
    const auto feedback = server.analyserFeedback("ERROR");
    EXPECT_EQ(feedback["state"], "ERROR") << feedback.dump();
    EXPECT_EQ(feedback["message"], kAssetMissing) << feedback.dump();
  }
}

}  // namespace
}  // namespace tavo::components
