/*
 * Registers the REST frame and the server's own resources, building each object just before its
 * routes. Some hold references or raw pointers to objects built earlier, so close() destroys them
 * in reverse order.
 */
#include "app/system_module.h"

#include "rest/routing.h"
#include "rest/system/os_network_configuration_service.h"

namespace tavo::app {

SystemModule::SystemModule(const core::Configuration& configuration, CoreModule& core, DatabaseModule& db,
                           std::function<void()> requestStop)
    : configuration_(configuration), core_(core), db_(db), requestStop_(std::move(requestStop)) {}

void SystemModule::registerRoutes(rest::RestApi& api) {
  rest::Routing(api.rootPath()).registerRoutes(api);
  authFilter_ =
      std::make_unique<rest::BasicAuthFilter>(rest::BasicAuthFilter::credentialsPath(configuration_), api.rootPath());
  authFilter_->registerRoutes(api);
  networkConfiguration_ = std::make_unique<rest::OsNetworkConfigurationService>();
  // The database version is passed as a function, so it is read when asked for, not fixed here.
  // The network pointer does not own its object: networkConfiguration_ must outlive this resource.
  systemResource_ = std::make_unique<rest::SystemResource>(rest::SystemResource::Collaborators{
      .mode = rest::launchModeFromConfiguration(configuration_),
      .version = configuration_.getString("application.version"),
      .databaseVersion = [database = db_.database.get()] { return database->schemaVersion(); },
      .network = networkConfiguration_.get(),
      .streamTimer = &core_.scheduler,
      .requestStop = requestStop_,
  });
  systemResource_->registerRoutes(api);
  // Takes the filter by reference, so it can be built only after authFilter_.
  configurationResource_ = std::make_unique<rest::ConfigurationResource>(
      core_.preferences, rest::launchModeFromConfiguration(configuration_), *authFilter_);
  configurationResource_->registerRoutes(api);
}

void SystemModule::close() {
  // Goes first because it refers to the filter, which is released last.
  configurationResource_.reset();
  // Cancels a pending development fallback while the scheduler still runs.
  systemResource_.reset();
  networkConfiguration_.reset();
  authFilter_.reset();
}

}  // namespace tavo::app
