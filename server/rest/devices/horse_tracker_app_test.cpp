#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "http/test_server.h"
#include "rest/testing/live_state_reader.h"
#include "rest/testing/rest_answers.h"

namespace tavo::rest {
namespace {

using namespace std::chrono_literals;
using http::testing::bhttp::verb;
using json = nlohmann::ordered_json;
using ::testing::HasSubstr;

bool lastHasOneHorse(const std::vector<json>& messages, bool target) {
  if (messages.empty()) return false;
  const json& horses = messages.back()["horses"];
  return horses.size() == 1 && horses[0]["id"] == 0 && horses[0]["target"] == target;
}

// The whole server with the generated horse model (one horse and its rider in every frame) and a device whose
// dummy input feeds its horse tracker.
class HorseTrackerAppTest : public ::testing::Test {
 protected:
  void start(const std::string& assets) {
    server_.emplace(testing::loopbackServerConfiguration(dir_.path()).with("tavosuite.assets-dir", assets));
    server_->start();
    client_.emplace(server_->httpPort());
  }
  testing::Answer send(verb method, const std::string& target, std::string body = "") {
    return testing::call(*client_, method, target, std::move(body));
  }
  std::int64_t horseDevice() {
    const auto id = send(verb::post, "/api/devices/add").parsed()["id"].get<std::int64_t>();
    device_ = "/api/devices/" + std::to_string(id);
    EXPECT_EQ(send(verb::post, device_ + "/add", R"(["INPUT_DUMMY","HORSE_TRACKER"])").status, 200);
    return id;
  }
  void enable() {
    for (const char* kind : {"INPUT_DUMMY", "HORSE_TRACKER"}) {
      EXPECT_EQ(send(verb::post, device_ + "/" + kind + "/enable").status, 204) << kind;
    }
  }
  json feedback() { return send(verb::get, device_).parsed()["feedback"]["HORSE_TRACKER"]; }
  bool awaitFeedback(const json& expected) {
    for (int i = 0; i < 750; ++i) {
      if (feedback() == expected) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  http::testing::TempDir dir_;
  std::optional<app::Application> server_;
  std::optional<http::testing::TestClient> client_;
  std::string device_;
};

TEST_F(HorseTrackerAppTest, TracksTheHorseOfEveryFrameAndTakesTargetChoices) {
  start(std::string(TAVO_TEST_MODELS_DIR) + "/assets");
  // The service exists from the start; its one worker starts with the first frame.
  const std::string metrics = send(verb::get, "/q/metrics").body;
  for (const char* name :
       {"\"horseEstimationQueue\"", "\"horseEstimationWorkers\":0.0", "\"horseEstimationMaxWorkers\":1.0",
        "\"horseEstimationSkipped\"", "\"prediction;type=HORSE\""}) {
    EXPECT_THAT(metrics, HasSubstr(name));
  }

  const auto id = horseDevice();
  testing::LiveStateReader states(server_->httpPort(), "horseTracker", id);
  enable();
  ASSERT_TRUE(awaitFeedback({{"state", "RUNNING"}, {"message", ""}})) << feedback().dump();

  // One horse, id 0, in every message; the target once its smoothed score passes 0.7.
  ASSERT_TRUE(states.readUntil([](const auto& messages) { return lastHasOneHorse(messages, true); }, 15s))
      << states.messages().size() << " messages";
  for (const json& message : states.messages()) {
    if (!message["horses"].empty()) {
      EXPECT_EQ(message["horses"].size(), 1u) << message.dump();
    }
  }

  EXPECT_EQ(send(verb::post, device_ + "/tracker/target/77").status, 204);
  ASSERT_TRUE(states.readUntil([](const auto& messages) { return lastHasOneHorse(messages, false); }, 15s));
  EXPECT_EQ(send(verb::post, device_ + "/tracker/target/0").status, 204);
  ASSERT_TRUE(states.readUntil([](const auto& messages) { return lastHasOneHorse(messages, true); }, 15s));

  // The tracker's own settings: SINGLE is refused and the stored ones stay.
  const json single = {{"patch", {{"horseTracker", {{"trackingMode", "SINGLE"}}}}}};
  const auto refused = send(verb::put, device_, single.dump());
  EXPECT_EQ(refused.status, 400);
  EXPECT_THAT(refused.body, HasSubstr("TrackingMode.SINGLE is not supported for HorseTrackerComponentSettings"));
  const json manual = {{"patch", {{"horseTracker", {{"trackingMode", "MANUAL"}}}}}};
  const auto accepted = send(verb::put, device_, manual.dump());
  EXPECT_EQ(accepted.status, 200) << accepted.body;
  EXPECT_EQ(send(verb::get, device_).parsed()["components"]["horseTracker"]["trackingMode"], "MANUAL");

  // Disabling clears the browser's view with the empty message.
  EXPECT_EQ(send(verb::post, device_ + "/HORSE_TRACKER/disable").status, 204);
  ASSERT_TRUE(states.readUntil(
      [](const auto& messages) { return !messages.empty() && messages.back()["horses"].empty(); }, 15s));
  EXPECT_EQ(states.messages().back(), json({{"target", "horseTracker"}, {"deviceId", id}, {"horses", json::array()}}));
  server_->stop();
}

TEST_F(HorseTrackerAppTest, WithoutTheModelTheFeedbackNamesTheAssets) {
  const auto assets = dir_.path() / "no-assets";
  std::filesystem::create_directories(assets);
  start(assets.string());
  horseDevice();
  enable();
  EXPECT_TRUE(
      awaitFeedback({{"state", "ERROR"},
                     {"message", "Loading assets failed. Please check for Antivirus blocks or reinstall TavoSuite."}}))
      << feedback().dump();
  server_->stop();
}

}  // namespace
}  // namespace tavo::rest
