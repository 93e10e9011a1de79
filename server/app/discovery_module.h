#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/module.h"
#include "core/configuration.h"
#include "discovery/device_discovery_service.h"
#include "discovery/sony_device_discoverer.h"
#include "rest/devices/network_discovery_resource.h"

namespace tavo::app {

// Finding cameras on the network: the Sony broadcast discovery, its runs on the shared workers and its 30 s limit
// on the shared scheduler, and the endpoint that streams what answers.
class DiscoveryModule final : public Module {
 public:
  DiscoveryModule(const core::Configuration& configuration, CoreModule& core)
      : sony_(core.generalPool, discovery::SonyDiscoverySettings::fromConfiguration(configuration)),
        service_({&sony_}, core.scheduler) {}

  // Module
  void registerRoutes(rest::RestApi& api) override {
    resource_ = std::make_shared<rest::NetworkDiscoveryResource>(service_);
    resource_->registerRoutes(api);
  }
  void close() override { resource_.reset(); }

 private:
  discovery::SonyDeviceDiscoverer sony_;
  discovery::DeviceDiscoveryService service_;
  std::shared_ptr<rest::NetworkDiscoveryResource> resource_;
};

}  // namespace tavo::app
