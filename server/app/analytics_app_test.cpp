#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "core/file_preference_store.h"
#include "core/logging.h"
#include "detection/onnx/onnx_preferences.h"
#include "http/test_server.h"
#include "preferences/preferences_service.h"
#include "testing/fake_posthog.h"

namespace tavo::app {
namespace {

using http::testing::bhttp::verb;

constexpr const char* kKey = "phc_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH";

// Usage analytics of the real server against the fake analytics service: every Application on the same folder is
// the next start of the same installation.
class AnalyticsAppTest : public ::testing::Test {
 protected:
  void setDataCollection(bool enabled) {
    core::FilePreferenceStore store(dir_.path() / "prefs");
    auto& node = store.node(preferences::PreferencesService::kNodePath);
    node.put("dataCollectionEnabled", enabled ? "true" : "false");
    node.flush();
  }
  core::Configuration configuration(const std::string& mode = "normal") {
    return core::Configuration::fromEntries({{"http.host", "127.0.0.1"},
                                             {"http.port", "0"},
                                             {"http.ssl-port", "0"},
                                             {"tavosuite.user-dir", dir_.path().string()},
                                             {"tavosuite.mdns.enabled", "false"},
                                             {"tavosuite.preferences-dir", (dir_.path() / "prefs").string()},
                                             {"application.mode", mode},
                                             {"analytics.api-key", kKey},
                                             {"analytics.host", posthog_.host()}});
  }
  void run(const std::string& mode = "normal", bool logError = false) {
    Application server(configuration(mode));
    server.start();
    http::testing::TestClient client(server.httpPort());
    auto added = client.request(verb::post, "/api/devices/add", "", {{"Content-Type", "application/json"}});
    EXPECT_EQ(added.result_int(), 200u);
    if (logError) core::Logger("tavo.app.test").error("Camera %s lost its stream", std::string("cam1"));
    server.stop();
  }

  tavo::testing::FakePostHog posthog_;
  http::testing::TempDir dir_;
};

TEST_F(AnalyticsAppTest, ANormalRunWithDataCollectionOnReportsUnderOneInstallationId) {
  setDataCollection(true);
  run("normal", true);

  auto events = posthog_.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event"], "app_shutdown");
  auto identifications = posthog_.events("$identify");
  ASSERT_EQ(identifications.size(), 2u);
  for (const auto& key : {"version", "os", "os_version", "os_arch", "cpp_runtime", "environment", "backend",
                          "first_run", "cuda_supported"}) {
    EXPECT_TRUE(identifications[1]["properties"]["$set"].contains(key)) << key;
  }
  EXPECT_EQ(identifications[1]["properties"]["$set"]["environment"], "normal");
  EXPECT_EQ(posthog_.events("app_start").at(0)["properties"], nlohmann::ordered_json::object());
  EXPECT_EQ(posthog_.events("device_created").at(0)["properties"], (nlohmann::ordered_json{{"device_count", 1}}));

  nlohmann::ordered_json report;
  for (const auto& exception : posthog_.events("$exception")) {
    if (exception["properties"]["message"] == "Camera %s lost its stream") report = exception["properties"];
  }
  ASSERT_FALSE(report.is_null());
  EXPECT_EQ(report["level"], "ERROR");
  auto tail = report["logTail"].get<std::string>();
  EXPECT_TRUE(tail.ends_with(" tavo.app.test - Camera %s lost its stream")) << tail.substr(tail.size() - 200);
  EXPECT_EQ(report["logTailSize"].get<int>(), std::count(tail.begin(), tail.end(), '\n') + 1);

  auto id = events.front()["distinct_id"];
  for (const auto& event : events) EXPECT_EQ(event["distinct_id"], id);
  run();
  EXPECT_EQ(posthog_.events("app_start").size(), 2u);
  EXPECT_EQ(posthog_.events("app_start").back()["distinct_id"], id);
}

// The CUDA ban lifted over REST reaches the installation's properties at once.
TEST_F(AnalyticsAppTest, ResettingCudaIdentifiesTheInstallationAgain) {
  setDataCollection(true);
  {
    core::FilePreferenceStore store(dir_.path() / "prefs");
    auto& node = store.node(detection::onnx::ONNXPreferencesImpl::kNodePath);
    node.put("cuda_supported", "false");
    node.flush();
  }
  Application server(configuration());
  server.start();
  http::testing::TestClient client(server.httpPort());
  auto reset = client.request(verb::post, "/api/config/onnx/reset-cuda", "", {});
  EXPECT_EQ(reset.result_int(), 204u);
  server.stop();

  std::vector<std::string> seen;
  for (const auto& identification : posthog_.events("$identify")) {
    seen.push_back(identification["properties"]["$set"].value("cuda_supported", "absent"));
  }
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), "false");
  EXPECT_EQ(seen.back(), "true");
}

TEST_F(AnalyticsAppTest, NothingLeavesWithDataCollectionOffOrInATestRun) {
  run();
  setDataCollection(true);
  run("test", true);
  run("development");
  EXPECT_TRUE(posthog_.requests().empty());
}

}  // namespace
}  // namespace tavo::app
