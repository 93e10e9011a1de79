/*
 * Decides whether usage data is sent at all and keeps the installation's identity and properties.
 * client_ is the switch: update() closes and empties what was there, then stores a new client only
 * if the preference, the run mode and the key allow it, and the capturing methods do nothing while
 * it is null. onStart() must load the installation id before update(), because enabling identifies
 * the installation straight away. Property changes go into one shared list, which identify() sends
 * whole each time. A preference listener keeps the two inference flags in that list current.
 */
#include "analytics/usage_analytics_service.h"

#include <sys/utsname.h>

#include "core/uuid.h"

namespace tavo::analytics {
namespace {

// A missing key gives the fallback, but a stored value counts as true only if it is exactly
// "true"; "TRUE" or "1" reads as false.
bool readFlag(const core::PreferenceNode& node, std::string_view key, bool fallback) {
  auto value = node.get(key);
  if (!value) return fallback;
  return *value == "true";
}

// Person properties are stored as strings, so flags travel as "true" and "false" rather than JSON
// booleans.
const char* text(bool value) {
  return value ? "true" : "false";
}

}  // namespace

AnalyticsSettings AnalyticsSettings::fromConfiguration(const core::Configuration& configuration,
                                                       std::string environment, bool reportingMode) {
  AnalyticsSettings settings;
  settings.client.apiKey = configuration.getString("analytics.api-key");
  // A missing or empty host keeps the default from PostHogOptions.
  if (auto host = configuration.find("analytics.host"); host && !host->empty()) settings.client.host = *host;
  settings.version = configuration.getString("application.version");
  settings.environment = std::move(environment);
  settings.reportingMode = reportingMode;
  return settings;
}

UsageAnalyticsService::UsageAnalyticsService(AnalyticsSettings settings, core::PreferenceNode& preferences,
                                             core::PreferenceNode& onnxPreferences,
                                             std::function<bool()> dataCollectionEnabled)
    : settings_(std::move(settings)),
      preferences_(preferences),
      onnxPreferences_(onnxPreferences),
      dataCollectionEnabled_(std::move(dataCollectionEnabled)) {
  // Only logs; update() is where an empty key prevents a client from being made.
  if (settings_.client.apiKey.empty()) logger_.info("No analytics key configured: usage analytics stays off");
}

UsageAnalyticsService::~UsageAnalyticsService() {
  if (auto client = client_.exchange(nullptr)) client->close();
  core::MutexLock lock(listenerMutex_);
  // The listener captures `this`, so it must not outlive the service. After onStop() there is
  // nothing left to remove.
  if (onnxListener_) onnxPreferences_.removeChangeListener(*onnxListener_);
}

void UsageAnalyticsService::onStart() {
  bool enabled = false;
  try {
    // An empty function counts as consent not given, and so does one that throws, because
    // `enabled` then keeps its false.
    enabled = dataCollectionEnabled_ && dataCollectionEnabled_();
  } catch (const std::exception& e) {
    logger_.warn("Could not read the data-collection preference: %s", e.what());
  }
  // Must come before update(): identify() reads the id without a lock as soon as a client exists.
  installationId_ = loadInstallationId();
  try {
    update(enabled);
  } catch (const std::exception& e) {
    logger_.warn("Could not apply the data-collection preference: %s", e.what());
  }
  logger_.info("Analytics initialized");
  logger_.info("System version: %s", settings_.version);
  logger_.info("Data collection enabled: %s", text(enabled));
  // Without a client this does nothing, so a disabled run reports no start.
  captureEvent("app_start");
}

void UsageAnalyticsService::onStop() {
  // Has to precede the exchange, after which there is no client to take the event.
  captureEvent("app_shutdown");
  // The exchange hands the client to one caller only, so a simultaneous update() cannot close the
  // same one.
  if (auto client = client_.exchange(nullptr)) {
    client->flush();
    client->close();
  }
  {
    core::MutexLock lock(listenerMutex_);
    if (onnxListener_) onnxPreferences_.removeChangeListener(*onnxListener_);
    onnxListener_.reset();
  }
  logger_.info("Analytics closed");
}

std::string UsageAnalyticsService::loadInstallationId() {
  try {
    // A stored value that is not a UUID is treated like a missing one and overwritten with a new
    // id.
    if (auto stored = preferences_.get(kInstallationIdKey); stored && core::isUuid(*stored)) return *stored;
    auto id = core::randomUuid();
    preferences_.put(kInstallationIdKey, id);
    preferences_.flush();
    return id;
  } catch (const std::exception& e) {
    // Events still need an id; this one lasts for the run.
    logger_.warn("Could not store the installation id: %s", e.what());
    return core::randomUuid();
  }
}

void UsageAnalyticsService::update(bool enabled) {
  logger_.info("Updating analytics config (enabled: %s)", text(enabled));
  // The old client goes even when `enabled` is true, so calling this twice with true closes the
  // first client and identifies afresh. GPU entries are lost with the other properties until
  // updateNvidiaInformation() is called again.
  if (auto old = client_.exchange(nullptr)) {
    old->close();
    clearProperties();
  }
  {
    core::MutexLock lock(listenerMutex_);
    if (onnxListener_) onnxPreferences_.removeChangeListener(*onnxListener_);
    onnxListener_.reset();
  }
  if (!enabled || !settings_.reportingMode || settings_.client.apiKey.empty()) return;

  std::shared_ptr<PostHogClient> client;
  try {
    // The constructor throws on a host that requireAnalyticsHost() refuses; analytics then stays
    // off and the server runs on.
    client = std::make_shared<PostHogClient>(settings_.client);
  } catch (const std::exception& e) {
    logger_.warn("Usage analytics stays off: %s", e.what());
    return;
  }
  // Stored before the properties are filled, because updateONNXInformation() returns early and
  // identify() sends nothing while there is no client.
  client_.store(client);

  // Zeroed first, so the fields are empty strings if uname() fails.
  struct utsname system {};
  ::uname(&system);
  putProperty("version", settings_.version);
  putProperty("os", system.sysname);
  putProperty("os_version", system.release);
  putProperty("os_arch", system.machine);
  putProperty("cpp_runtime", "g++ " __VERSION__);
  putProperty("environment", settings_.environment);
  putProperty("backend", "cpp");
  setupOnnxPreferencesListener();
  // The second identification of each switch-on; setting up the listener has already sent one with
  // the same properties.
  identify();
}

bool UsageAnalyticsService::isEnabled() const {
  return client_.load() != nullptr;
}

void UsageAnalyticsService::setupOnnxPreferencesListener() {
  // Reports the current flags first, since the listener hears only of later changes. Unset flags
  // read as no first run and CUDA supported.
  updateONNXInformation(readFlag(onnxPreferences_, kFirstRunKey, false),
                        readFlag(onnxPreferences_, kCudaSupportedKey, true));
  auto id = onnxPreferences_.addChangeListener([this](const std::string& key) {
    if (key != kFirstRunKey && key != kCudaSupportedKey) return;
    // Caught here so that a failed report does not throw into the code that changed the
    // preference.
    try {
      updateONNXInformation(readFlag(onnxPreferences_, kFirstRunKey, false),
                            readFlag(onnxPreferences_, kCudaSupportedKey, true));
    } catch (const std::exception& e) {
      logger_.debug("Failed to identify user with updated ONNX properties: %s", e.what());
    }
  });
  core::MutexLock lock(listenerMutex_);
  onnxListener_ = id;
}

void UsageAnalyticsService::updateONNXInformation(bool firstRun, bool cudaSupported) {
  // Keeps the property list empty while analytics is off, so nothing stale is sent after the next
  // switch-on.
  if (!isEnabled()) return;
  putProperty("first_run", text(firstRun));
  putProperty("cuda_supported", text(cudaSupported));
  identify();
}

void UsageAnalyticsService::updateNvidiaInformation(const std::string& card, const std::string& driver,
                                                    const std::string& cuda) {
  if (!isEnabled()) return;
  putProperty("nvidia_card", card);
  putProperty("nvidia_driver_version", driver);
  putProperty("nvidia_cuda_version", cuda);
  identify();
}

void UsageAnalyticsService::identify() {
  // load() returns an owning pointer, so the client lives through the call even if update() swaps
  // it meanwhile; once closed, it drops the event.
  if (auto client = client_.load()) client->identify(installationId_, properties());
}

void UsageAnalyticsService::captureEvent(std::string_view event, const nlohmann::json& properties) {
  auto client = client_.load();
  if (!client) return;
  try {
    // nlohmann::json sorts its keys, so the event carries them alphabetically, not in the order
    // the caller wrote them.
    nlohmann::ordered_json ordered = properties.is_object() ? nlohmann::ordered_json(properties)
                                                            : nlohmann::ordered_json::object();
    client->capture(installationId_, std::string(event), std::move(ordered));
  } catch (const std::exception& e) {
    logger_.warn("Failed to send event to PostHog: %s", e.what());
  }
}

void UsageAnalyticsService::captureError(const ErrorReport& error, nlohmann::ordered_json properties) {
  auto client = client_.load();
  if (!client) return;
  try {
    client->captureException(installationId_, error, std::move(properties));
    // Sends the error without waiting for the interval or a full batch; whatever else is queued
    // goes with it.
    client->flush();
  } catch (const std::exception& e) {
    logger_.warn("Failed to send error event to PostHog: %s", e.what());
  }
}

nlohmann::ordered_json UsageAnalyticsService::properties() const {
  core::MutexLock lock(propertiesMutex_);
  // Starts as an object so that an empty list gives {} and not null.
  nlohmann::ordered_json set = nlohmann::ordered_json::object();
  for (const auto& [key, value] : properties_) set[key] = value;
  return set;
}

void UsageAnalyticsService::putProperty(const std::string& key, const std::string& value) {
  core::MutexLock lock(propertiesMutex_);
  for (auto& entry : properties_) {
    if (entry.first == key) {
      // Overwriting in place keeps the entry's position, so a changed flag does not move to the
      // end of the reported order.
      entry.second = value;
      return;
    }
  }
  properties_.emplace_back(key, value);
}

void UsageAnalyticsService::clearProperties() {
  core::MutexLock lock(propertiesMutex_);
  properties_.clear();
}

}  // namespace tavo::analytics
