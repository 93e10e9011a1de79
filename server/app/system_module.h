#pragma once

#include <functional>
#include <memory>

#include "app/core_module.h"
#include "app/database_module.h"
#include "app/module.h"
#include "core/configuration.h"
#include "rest/auth/basic_auth_filter.h"
#include "rest/config/configuration_resource.h"
#include "rest/system/network_configuration.h"
#include "rest/system/system_resource.h"

namespace tavo::app {

// The REST frame and the running server itself: the answer for unknown paths, authentication of every API
// request and WebSocket upgrade, /system (version, database version, mode, network, shutdown) and /config (the
// API's credentials, preference flags, head heights, general settings), which changes the credentials.
class SystemModule final : public Module {
 public:
  // `requestStop` starts the orderly stop without waiting for it.
  SystemModule(const core::Configuration& configuration, CoreModule& core, DatabaseModule& db,
               std::function<void()> requestStop);

  // Module
  // Loads the credentials file now, when the routes are registered.
  void registerRoutes(rest::RestApi& api) override;
  void close() override;

  // Null until the routes are registered.
  rest::BasicAuthFilter* authFilter() const { return authFilter_.get(); }

 private:
  const core::Configuration configuration_;
  CoreModule& core_;
  DatabaseModule& db_;
  std::function<void()> requestStop_;
  std::unique_ptr<rest::BasicAuthFilter> authFilter_;
  std::unique_ptr<rest::NetworkConfigurationService> networkConfiguration_;
  std::unique_ptr<rest::SystemResource> systemResource_;
  std::unique_ptr<rest::ConfigurationResource> configurationResource_;
};

}  // namespace tavo::app
