#include "app/core_module.h"

#include <algorithm>
#include <cctype>

#include "detection/onnx/onnx_preferences.h"
#include "rest/system/launch_mode.h"
#include "rest/system/metrics_resource.h"

namespace tavo::app {
namespace {

std::filesystem::path preferenceRoot(const core::Configuration& configuration) {
  if (auto root = configuration.find("tavosuite.preferences-dir"); root && !root->empty()) return *root;
  return core::FilePreferenceStore::defaultRoot();
}

tavo::analytics::AnalyticsSettings analyticsSettings(const core::Configuration& configuration) {
  auto mode = rest::launchModeFromConfiguration(configuration);
  auto environment = rest::toString(mode);
  std::transform(environment.begin(), environment.end(), environment.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tavo::analytics::AnalyticsSettings::fromConfiguration(configuration, environment,
                                                               !rest::allowsDiagnostics(mode));
}

}  // namespace

CoreModule::CoreModule(const core::Configuration& configuration)
    : generalPool({.name = "worker", .threads = 8, .keepAlive = std::chrono::seconds(60)}),
      scheduler({.name = "scheduler", .threads = 2}),
      preferenceStore(preferenceRoot(configuration)),
      analytics(analyticsSettings(configuration), preferenceStore.node(preferences::PreferencesService::kNodePath),
                preferenceStore.node(detection::onnx::ONNXPreferencesImpl::kNodePath),
                [this] { return preferences.recallFlag(preferences::Flag::DATA_COLLECTION_ENABLED); }),
      preferences(preferenceStore, analytics),
      cudaInformation({.updateNvidiaInformation =
                           [this](const std::string& card, const std::string& driver, const std::string& cuda) {
                             analytics.updateNvidiaInformation(card, driver, cuda);
                           }}) {
  cudaInformation.start(scheduler);
}

void CoreModule::registerRoutes(rest::RestApi& api) {
  rest::MetricsResource(metrics).registerRoutes(api);
}

void CoreModule::close() {
  analytics.onStop();
  cudaInformation.stop();
  scheduler.close();
  generalPool.close();
}

}  // namespace tavo::app
