/*
 * Starts the real server in this process with a scripted NDI runtime, drives it over HTTP, and
 * checks both the answers and the log that runtime writes. Both tests call start first, because
 * the server and client exist only from then on. The helpers then go through call, which checks
 * the status and parses the body. Input states change in the background, so the tests poll with
 * waitUntil before they look at results.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "app/application.h"
#include "http/test_server.h"
#include "rest/testing/rest_answers.h"

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using rest::testing::parseJson;
using ::testing::Contains;
using ::testing::HasSubstr;

// The NDI and DeckLink inputs in the real server: NDI through the stand-in runtime libndi.so.5, loaded from
// NDI_RUNTIME_DIR_V5 as a user's runtime would be; no DeckLink bridge anywhere.
class CaptureInputsAppTest : public ::testing::Test {
 protected:
  // The variables are set before the server exists, so its threads cannot read them while they
  // change. The final 1 makes each of them replace a value inherited from the outer environment.
  void start(const std::string& ndiFolder, const json& scenario) {
    ::setenv("NDI_RUNTIME_DIR_V5", ndiFolder.c_str(), 1);
    ::setenv("TAVO_FAKE_NDI_SCENARIO", scenario.dump().c_str(), 1);
    ::setenv("TAVO_FAKE_NDI_LOG", log().c_str(), 1);
    server_.emplace(testing::loopbackServerConfiguration(dir_.path()));
    server_->start();
    // The client comes last because it needs the port of the running server.
    client_.emplace(server_->httpPort());
  }
  // The client goes before the server it talks to. The variables are cleared only once the server
  // is gone, so the next test in this process does not inherit them. Resetting is harmless if
  // start failed before filling either optional.
  void TearDown() override {
    client_.reset();
    server_.reset();
    ::unsetenv("NDI_RUNTIME_DIR_V5");
    ::unsetenv("TAVO_FAKE_NDI_SCENARIO");
    ::unsetenv("TAVO_FAKE_NDI_LOG");
  }

  std::string log() const { return (dir_.path() / "ndi.log").string(); }
  // Reads the log afresh on each call, so polling sees new lines. A log that does not exist yet
  // gives an empty list.
  std::vector<std::string> logged(const std::string& prefix) const {
    std::ifstream in(log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  http::testing::TestResponse send(verb method, const std::string& target, std::string body = "") {
    return client_->request(method, target, std::move(body), {{"Content-Type", "application/json"}});
  }
  // A wrong status is recorded without stopping the test, with the body in the message. An empty
  // body, as after a 204, comes back as JSON null instead of going to the parser.
  json call(verb method, const std::string& target, std::string body = "", unsigned status = 200) {
    auto response = send(method, target, std::move(body));
    EXPECT_EQ(response.result_int(), status) << target << ": " << response.body();
    return response.body().empty() ? json() : parseJson(response.body());
  }
  // The settings go in before the input is enabled, so its first run already has a source and the
  // wanted bandwidth.
  std::int64_t ndiDevice(bool highBandwidth) {
    auto id = call(verb::post, "/api/devices/add")["id"].get<std::int64_t>();
    put(id, highBandwidth);
    call(verb::post, "/api/devices/" + std::to_string(id) + "/INPUT_NDI/enable", "", 204);
    return id;
  }
  // The source name must equal the one in the scenario. Calling this again for an enabled device
  // changes its bandwidth in place, which the first test relies on.
  void put(std::int64_t id, bool highBandwidth) {
    json patch = {{"patch",
                   {{"ndiInput",
                     {{"descriptor", {{"name", "STUDIO (CAM 1)"}, {"webControl", nullptr}, {"metadata", nullptr}}},
                      {"crop", nullptr},
                      {"highBandwidth", highBandwidth}}}}}};
    call(verb::put, "/api/devices/" + std::to_string(id), patch.dump());
  }
  json feedback(std::int64_t id) {
    return call(verb::get, "/api/devices/" + std::to_string(id))["feedback"]["INPUT_NDI"];
  }

  // The condition is asked before the deadline is looked at, so it is tried at least once, and
  // once more after the last sleep. The wait can therefore overrun the limit slightly.
  template <typename Done>
  bool waitUntil(Done done, std::chrono::seconds limit = 15s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Declared first so that it is destroyed last: the server and the log both use this directory.
  http::testing::TempDir dir_;
  std::optional<app::Application> server_;
  std::optional<http::testing::TestClient> client_;
};

TEST_F(CaptureInputsAppTest, AnNdiSourceRunsIsCapturedWholeAndListedByDiscovery) {
  // A row of 1920 pixels at 4 bytes takes 7680 bytes, so the stride of 7744 leaves 64 bytes of
  // padding. Code that took rows as tightly packed would give a skewed picture.
  json source = {{"name", "STUDIO (CAM 1)"},
                 {"webControl", "http://127.0.0.1:8080/"},
                 {"video", {{"xres", 1920}, {"yres", 1080}, {"stride", 7744}, {"rate", {60, 1}}}},
                 {"script", {{{"metadata", "<ntk_ptz/>"}}, {{"video", 100000}}}}};
  start(TAVO_FAKE_NDI_RUNTIME_DIR, {{"sources", {source}}});
  auto id = ndiDevice(false);
  ASSERT_TRUE(waitUntil([&] { return feedback(id)["state"] == "RUNNING"; })) << feedback(id).dump();

  auto capture = send(verb::get, "/api/devices/" + std::to_string(id) + "/input/capture");
  ASSERT_EQ(capture.result_int(), 200u) << capture.body();
  std::vector<std::uint8_t> bytes(capture.body().begin(), capture.body().end());
  cv::Mat picture = cv::imdecode(bytes, cv::IMREAD_COLOR);
  // Stops the test on a wrong size, since the probes below would otherwise read outside the
  // picture.
  ASSERT_EQ(picture.size(), cv::Size(1920, 1080));
  // Quadrants blue, green, red, white, nothing of the padding or the X bytes.
  const std::pair<cv::Point, cv::Vec3b> probes[] = {
      {{480, 270}, {255, 0, 0}}, {{1440, 270}, {0, 255, 0}}, {{480, 810}, {0, 0, 255}}, {{1440, 810}, {255, 255, 255}}};
  // Each probe is the centre of a 960 by 540 quadrant, and OpenCV orders the channels blue, green,
  // red. The tolerance of 8 allows for small encoding differences.
  for (const auto& [at, colour] : probes) {
    auto pixel = picture.at<cv::Vec3b>(at);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel[c], colour[c], 8) << at;
  }
  EXPECT_THAT(logged("recv_create_v3"),
              Contains("recv_create_v3 source=\"STUDIO (CAM 1)\" color_format=0 bandwidth=0 allow_video_fields=1"));

  // Changing the bandwidth must open a new receiver for the same source. The test waits for its
  // log line, and the size check demands exactly one such receiver.
  put(id, true);
  ASSERT_TRUE(waitUntil(
      [&] { return logged("recv_create_v3 source=\"STUDIO (CAM 1)\" color_format=0 bandwidth=100").size() == 1; }));

  // In the scenario the metadata text stands only in the script, beside the video, so this checks
  // more than the source's own name and address.
  auto found = call(verb::get, "/api/devices/discover/ndi");
  const json listed = {
      {{"name", "STUDIO (CAM 1)"}, {"webControl", "http://127.0.0.1:8080/"}, {"metadata", "<ntk_ptz/>"}}};
  // Ordered JSON compares members in sequence, so the key order of the answer is checked too.
  EXPECT_EQ(found, listed);
  // Asking for availability is a normal question answered with false, while asking for the list
  // without a bridge is refused.
  EXPECT_EQ(call(verb::get, "/api/devices/discover/decklink/availability"), parseJson(R"({"available": false})"));
  auto refused = send(verb::get, "/api/devices/discover/decklink");
  EXPECT_EQ(refused.result_int(), 400u);
  EXPECT_EQ(refused.body(), "DeckLink not available on this device.");
}

// The folder is never created, so no runtime can be loaded from it. Adding and enabling the device
// still succeed; the failure shows only in the input's feedback.
TEST_F(CaptureInputsAppTest, WithoutTheNdiRuntimeTheInputSaysSoAndDiscoveryAnswers400) {
  start((dir_.path() / "no-runtime").string(), json::object());
  auto id = ndiDevice(false);
  ASSERT_TRUE(waitUntil([&] { return feedback(id)["state"] == "ERROR"; }));
  EXPECT_EQ(feedback(id)["message"], "An error occurred: NDI runtime not available");
  auto refused = send(verb::get, "/api/devices/discover/ndi");
  EXPECT_EQ(refused.result_int(), 400u);
  EXPECT_EQ(refused.body(), "NDI not available on this device.");
}

}  // namespace
}  // namespace tavo::rest
