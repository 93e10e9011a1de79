#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/mutex.h"
#include "analytics/error_reporter.h"
#include "analytics/posthog_client.h"
#include "analytics/usage_analytics.h"
#include "core/analytics_service.h"
#include "core/configuration.h"
#include "core/logging.h"
#include "core/preference_store.h"

namespace tavo::analytics {

struct AnalyticsSettings {
  // The analytics client's key, host and tuning; an empty key keeps analytics off.
  PostHogOptions client;
  std::string version;
  // The lower-case run mode, "normal".
  std::string environment = "normal";
  // False in development and test runs, which never send anything.
  bool reportingMode = true;

  static AnalyticsSettings fromConfiguration(const core::Configuration& configuration, std::string environment,
                                             bool reportingMode);
};

// Usage analytics: the start and stop events, the users' actions, error reports from the log and the
// installation's properties go to the analytics service while the user's data-collection preference is on and
// the server runs normally. Enabled exactly while a client exists; switching the preference swaps the client.
// Any thread may call; none of the capture operations throws or waits for the network.
class UsageAnalyticsService final : public core::AnalyticsService, public UsageAnalytics, public ErrorReporter {
 public:
  static constexpr std::string_view kInstallationIdKey = "installationId";
  static constexpr std::string_view kFirstRunKey = "first_run";
  static constexpr std::string_view kCudaSupportedKey = "cuda_supported";

  // `preferences` holds the installation id, `onnxPreferences` the inference runtime's crash flag and CUDA ban;
  // `dataCollectionEnabled` reads the user's preference.
  UsageAnalyticsService(AnalyticsSettings settings, core::PreferenceNode& preferences,
                        core::PreferenceNode& onnxPreferences, std::function<bool()> dataCollectionEnabled);
  ~UsageAnalyticsService() override;

  // The start-up event: the installation id, the stored preference, then "app_start".
  void onStart();
  // The shutdown event: "app_shutdown", then the client flushed and closed.
  void onStop();

  // core::AnalyticsService: builds a new client when `enabled` (closing an old one), closes it otherwise.
  void update(bool enabled) override;

  // ErrorReporter
  bool isEnabled() const override;
  void captureError(const ErrorReport& error, nlohmann::ordered_json properties) override;

  // UsageAnalytics: exactly the given properties, under the installation id.
  using UsageAnalytics::captureEvent;
  void captureEvent(std::string_view event, const nlohmann::json& properties) override;

  // Stores the GPU entries and identifies again; ignored while disabled.
  void updateNvidiaInformation(const std::string& card, const std::string& driver, const std::string& cuda);

  const std::string& installationId() const { return installationId_; }
  // The installation's person properties, in the order they were put.
  nlohmann::ordered_json properties() const;

 private:
  void putProperty(const std::string& key, const std::string& value);
  void clearProperties();
  void identify();
  void updateONNXInformation(bool firstRun, bool cudaSupported);
  void setupOnnxPreferencesListener();
  std::string loadInstallationId();

  const AnalyticsSettings settings_;
  core::PreferenceNode& preferences_;
  core::PreferenceNode& onnxPreferences_;
  std::function<bool()> dataCollectionEnabled_;
  core::Logger logger_{"tavo.analytics.AnalyticsService"};
  std::string installationId_ = "unknown_user";  // set once, during onStart, before any client exists
  std::atomic<std::shared_ptr<PostHogClient>> client_;
  mutable core::Mutex propertiesMutex_;
  std::vector<std::pair<std::string, std::string>> properties_ TAVO_GUARDED_BY(propertiesMutex_);
  core::Mutex listenerMutex_;
  std::optional<std::uint64_t> onnxListener_ TAVO_GUARDED_BY(listenerMutex_);
};

}  // namespace tavo::analytics
