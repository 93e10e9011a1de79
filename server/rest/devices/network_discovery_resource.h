#pragma once

#include <memory>

#include "discovery/device_discovery_service.h"
#include "http/response.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// GET /devices/discover/network: the cameras that answer the network discovery, as server-sent events while
// they answer. Every request is a run of its own; a client that leaves stops its run.
class NetworkDiscoveryResource final : public std::enable_shared_from_this<NetworkDiscoveryResource> {
 public:
  explicit NetworkDiscoveryResource(discovery::DeviceDiscoveryService& service) : service_(service) {}

  void registerRoutes(RestApi& api);
  http::Response discoverNetworkDevices();

  // Devices a client may fall behind by before it is cut off.
  static constexpr std::size_t kEventCapacity = 1024;

 private:
  discovery::DeviceDiscoveryService& service_;
};

}  // namespace tavo::rest
