/*
 * Runs the real service and client against a fake analytics server, an in-memory preference store
 * and a switchable consent flag. Most tests start the service, act on it and then read what the
 * server received. onStop() joins the sending thread, so after it the received events can be
 * checked directly; while the service runs, the tests poll with eventually(). A last test checks
 * the host rule alone.
 */
#include "analytics/usage_analytics_service.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/memory_preference_store.h"
#include "core/uuid.h"
#include "devices/testing/log_capture.h"
#include "testing/eventually.h"
#include "testing/fake_posthog.h"

namespace tavo::analytics {
namespace {

using namespace std::chrono_literals;
using tavo::testing::eventually;
using tavo::testing::FakePostHog;

// The failing-service test searches the log for exactly this text.
constexpr const char* kKey = "phc_0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH";

// The server, store and flag are fixture members, so they outlive the services the tests create,
// which hold references to them.
class AnalyticsServiceTest : public ::testing::Test {
 protected:
  AnalyticsSettings settings(bool reportingMode = true, std::string key = kKey) {
    AnalyticsSettings settings;
    settings.client.apiKey = std::move(key);
    settings.client.host = posthog_.host();
    // Far below the default of 10 s, so the few events of a test, too few to fill a batch of 20,
    // still leave quickly.
    settings.client.flushInterval = 100ms;
    settings.version = "1.3.2.1";
    settings.environment = reportingMode ? "normal" : "test";
    settings.reportingMode = reportingMode;
    return settings;
  }
  std::unique_ptr<UsageAnalyticsService> service(AnalyticsSettings settings) {
    // Services made in one test share the store, which is how a second one finds the first one's
    // installation id.
    return std::make_unique<UsageAnalyticsService>(std::move(settings), store_.node("/server"), store_.node("/onnx"),
                                                   [this] { return dataCollection_.load(); });
  }

  FakePostHog posthog_;
  core::MemoryPreferenceStore store_;
  std::atomic<bool> dataCollection_{true};
};

TEST_F(AnalyticsServiceTest, AnEnabledRunIdentifiesReportsItsEventsAndShutsDownUnderOneInstallationId) {
  auto analytics = service(settings());
  analytics->onStart();
  EXPECT_TRUE(analytics->isEnabled());
  analytics->captureEvent("device_created", {{"device_count", 1}});
  analytics->onStop();
  EXPECT_FALSE(analytics->isEnabled());

  auto identifications = posthog_.events("$identify");
  // Switching on identifies twice: once while the preference listener is set up and once at the
  // end of update().
  ASSERT_EQ(identifications.size(), 2u);
  const auto& set = identifications[1]["properties"]["$set"];
  std::vector<std::string> keys;
  for (const auto& [key, value] : set.items()) keys.push_back(key);
  // ordered_json keeps insertion order, so this checks the order in which the properties were put,
  // not just their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "os", "os_version", "os_arch", "cpp_runtime", "environment",
                                            "backend", "first_run", "cuda_supported"}));
  EXPECT_EQ(set["version"], "1.3.2.1");
  EXPECT_EQ(set["os"], "Linux");
  EXPECT_EQ(set["environment"], "normal");
  EXPECT_EQ(set["backend"], "cpp");
  EXPECT_EQ(set["first_run"], "false");
  EXPECT_EQ(set["cuda_supported"], "true");
  // Both identifications carry the full set, because the inference flags are put before the first
  // one is sent.
  EXPECT_EQ(identifications[0]["properties"]["$set"], set);

  auto names = std::vector<std::string>{};
  for (const auto& event : posthog_.events()) names.push_back(event["event"]);
  // One queue and one sending thread keep the events in the order they were captured.
  EXPECT_EQ(names, (std::vector<std::string>{"$identify", "$identify", "app_start", "device_created", "app_shutdown"}));
  EXPECT_EQ(posthog_.events("app_start")[0]["properties"], nlohmann::ordered_json::object());
  EXPECT_EQ(posthog_.events("device_created")[0]["properties"], (nlohmann::ordered_json{{"device_count", 1}}));

  auto id = analytics->installationId();
  EXPECT_TRUE(core::isUuid(id)) << id;
  for (const auto& event : posthog_.events()) {
    EXPECT_EQ(event["distinct_id"], id);
    EXPECT_TRUE(core::isUuid(event["uuid"].get<std::string>()));
    EXPECT_TRUE(event["timestamp"].get<std::string>().ends_with("Z"));
  }
  for (const auto& request : posthog_.requests()) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/batch/");
    EXPECT_EQ(request.contentType, "application/json");
    EXPECT_EQ(nlohmann::json::parse(request.body)["api_key"], kKey);
  }

  // The next run of the same installation files its events under the same id.
  auto next = service(settings());
  // A new service on the same store stands for a restart of the server.
  next->onStart();
  next->onStop();
  EXPECT_EQ(next->installationId(), id);
  // Index 1 is the second run's start event; the first run's is at 0.
  EXPECT_EQ(posthog_.events("app_start").at(1)["distinct_id"], id);
}

TEST_F(AnalyticsServiceTest, NothingLeavesWithThePreferenceOffWithoutAKeyOrOutsideTheNormalMode) {
  struct Case {
    const char* name;
    bool preference;
    bool reportingMode;
    std::string key;
  };
  // Each case fails just one of the three conditions for a client, so each condition is shown to
  // be enough to keep analytics off.
  const Case cases[] = {
      {"preference off", false, true, kKey},
      {"no key", true, true, ""},
      {"test mode", true, false, kKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before onStart(), which is when the service reads the preference.
    dataCollection_ = c.preference;
    devices::testing::LogCapture log;
    auto analytics = service(settings(c.reportingMode, c.key));
    analytics->onStart();
    EXPECT_FALSE(analytics->isEnabled());
    analytics->captureEvent("device_created", {{"device_count", 1}});
    analytics->captureError({"std::runtime_error", "boom", {}}, nlohmann::ordered_json::object());
    analytics->updateNvidiaInformation("NVIDIA RTX", "550.1", "12.4");
    // Left out for the first case, where update(true) would pass every condition and create a
    // client.
    if (c.preference) {
      // Switching it on again changes nothing here, but says so.
      analytics->update(true);
      EXPECT_FALSE(analytics->isEnabled());
      EXPECT_TRUE(log.contains("Updating analytics config (enabled: true)"));
    }
    analytics->onStop();
  }
  // Twice the flush interval of 100 ms, time enough for a stray event to show up.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(posthog_.requests().empty());
}

TEST_F(AnalyticsServiceTest, SwitchingOffEmptiesThePropertiesAndOnAgainRebuildsThemWithoutTheGpu) {
  auto analytics = service(settings());
  analytics->onStart();
  analytics->updateNvidiaInformation("NVIDIA GeForce RTX 4090", "550.54", "12.4");
  EXPECT_EQ(analytics->properties()["nvidia_card"], "NVIDIA GeForce RTX 4090");
  // Two identifications from the start and one from the GPU entries make three.
  ASSERT_TRUE(eventually([&] { return posthog_.events("$identify").size() == 3; }));
  EXPECT_EQ(posthog_.events("$identify")[2]["properties"]["$set"]["nvidia_cuda_version"], "12.4");

  analytics->update(false);
  EXPECT_FALSE(analytics->isEnabled());
  EXPECT_TRUE(analytics->properties().empty());
  // Must be ignored: had it stored the card while off, the check after switching on again would
  // find it.
  analytics->updateNvidiaInformation("NVIDIA", "1", "2");

  analytics->update(true);
  EXPECT_TRUE(analytics->isEnabled());
  EXPECT_FALSE(analytics->properties().contains("nvidia_card"));
  analytics->onStop();
  // Two at the start, one for the GPU and two for switching on again; the call made while off adds
  // none.
  EXPECT_EQ(posthog_.events("$identify").size(), 5u);
  // "app_start" belongs to onStart(), so switching the preference does not repeat it.
  EXPECT_EQ(posthog_.events("app_start").size(), 1u);
}

TEST_F(AnalyticsServiceTest, OnlyTheInferenceFlagsOfTheirNodeTriggerANewIdentification) {
  auto analytics = service(settings());
  analytics->onStart();
  // Waits out both start-up identifications, so that a third can only come from the changed flag.
  ASSERT_TRUE(eventually([&] { return posthog_.events("$identify").size() == 2; }));

  store_.node("/onnx").put("cuda_supported", "false");
  ASSERT_TRUE(eventually([&] { return posthog_.events("$identify").size() >= 3; }));
  EXPECT_EQ(posthog_.events("$identify").back()["properties"]["$set"]["cuda_supported"], "false");
  auto count = posthog_.events("$identify").size();

  store_.node("/onnx").put("provider", "cpu");
  // The marker is queued after the unrelated change. As events arrive in order, an identification
  // queued before it would have been received by the time the marker is.
  analytics->captureEvent("marker");
  ASSERT_TRUE(eventually([&] { return posthog_.events("marker").size() == 1; }));
  EXPECT_EQ(posthog_.events("$identify").size(), count);
  analytics->onStop();
}

TEST_F(AnalyticsServiceTest, AnErrorReportLeavesAtOnceWithItsPropertiesAndFrames) {
  auto tuned = settings();
  // With a minute between flushes and too few events for a full batch, a prompt arrival shows that
  // captureError() flushes by itself.
  tuned.client.flushInterval = 60s;
  auto analytics = service(tuned);
  analytics->onStart();
  analytics->captureError({"std::out_of_range", "no such preset", {"frame_a", "frame_b"}},
                          {{"message", "Preset %d failed"}, {"level", "ERROR"}});
  ASSERT_TRUE(eventually([&] { return posthog_.events("$exception").size() == 1; }));

  auto properties = posthog_.events("$exception")[0]["properties"];
  // The caller's own properties sit beside "$exception_list" in the same object.
  EXPECT_EQ(properties["message"], "Preset %d failed");
  const auto& exception = properties["$exception_list"].at(0);
  EXPECT_EQ(exception["type"], "std::out_of_range");
  EXPECT_EQ(exception["value"], "no such preset");
  EXPECT_EQ(exception["mechanism"]["type"], "generic");
  EXPECT_EQ(exception["stacktrace"]["type"], "raw");
  EXPECT_EQ(exception["stacktrace"]["frames"].size(), 2u);
  // Frames keep the order in which they were given.
  EXPECT_EQ(exception["stacktrace"]["frames"][1]["function"], "frame_b");
  analytics->onStop();
}

TEST_F(AnalyticsServiceTest, AFailingServiceIsLoggedWithoutTheKeyAndNeverReachesTheCaller) {
  // Every post is answered with 500, so the client logs the dropped events instead of throwing.
  posthog_.setStatus(500);
  devices::testing::LogCapture log;
  auto analytics = service(settings());
  analytics->onStart();
  EXPECT_NO_THROW(analytics->captureEvent("device_created", {{"device_count", 1}}));
  // Joins the sending thread, so its warning is in the log before the checks below.
  analytics->onStop();
  EXPECT_TRUE(log.contains("Analytics service answered 500"));
  // The key travels in the request body, so this guards against a log line that quotes the body.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
}

TEST_F(AnalyticsServiceTest, CloseGivesUpOnASilentServiceAfterItsLimit) {
  posthog_.setDelay(20s);
  auto tuned = settings();
  tuned.client.closeLimit = 300ms;
  auto analytics = service(tuned);
  analytics->onStart();
  auto begin = std::chrono::steady_clock::now();
  analytics->onStop();
  // The answer would take 20 s and the client's read timeout is 10 s, so ending within 5 s shows
  // that the stop request cut the send short. The margin above 300 ms allows for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

TEST(AnalyticsHost, PlainHttpOnlyToLoopback) {
  EXPECT_NO_THROW(requireAnalyticsHost("https://eu.i.posthog.com"));
  EXPECT_NO_THROW(requireAnalyticsHost("http://127.0.0.1:4000"));
  EXPECT_NO_THROW(requireAnalyticsHost("http://localhost:4000"));
  EXPECT_THROW(requireAnalyticsHost("http://eu.i.posthog.com"), std::invalid_argument);
  // Starts with 127 but is a name, not an IPv4 address, and could resolve anywhere.
  EXPECT_THROW(requireAnalyticsHost("http://127.example.com"), std::invalid_argument);
  // Without a scheme the host is refused; https is not assumed.
  EXPECT_THROW(requireAnalyticsHost("eu.i.posthog.com"), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::analytics
