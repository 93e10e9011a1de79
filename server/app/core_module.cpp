#include "app/core_module.h"

#include "rest/system/metrics_resource.h"

namespace tavo::app {
namespace {

std::filesystem::path preferenceRoot(const core::Configuration& configuration) {
  if (auto root = configuration.find("tavosuite.preferences-dir"); root && !root->empty()) return *root;
  return core::FilePreferenceStore::defaultRoot();
}

}  // namespace

CoreModule::CoreModule(const core::Configuration& configuration)
    : generalPool({.name = "worker", .threads = 8, .keepAlive = std::chrono::seconds(60)}),
      scheduler({.name = "scheduler", .threads = 2}),
      preferenceStore(preferenceRoot(configuration)),
      preferences(preferenceStore, analytics) {
  cudaInformation.start(scheduler);
}

void CoreModule::registerRoutes(rest::RestApi& api) {
  rest::MetricsResource(metrics).registerRoutes(api);
}

void CoreModule::close() {
  cudaInformation.stop();
  scheduler.close();
  generalPool.close();
}

}  // namespace tavo::app
