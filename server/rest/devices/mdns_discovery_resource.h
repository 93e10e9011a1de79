#pragma once

#include <memory>

#include "http/response.h"
#include "mdns/mdns_service.h"
#include "rest/rest_api.h"
#include "rest/system/launch_mode.h"

namespace tavo::rest {

// GET /devices/discover/mdns: the devices that announce themselves by mDNS, by instance name; and
// /devices/discover/mdns/services: the raw service list, in development and test runs only (404 otherwise).
class MdnsDiscoveryResource final : public std::enable_shared_from_this<MdnsDiscoveryResource> {
 public:
  MdnsDiscoveryResource(mdns::MDNSService& service, LaunchMode mode) : service_(service), mode_(mode) {}

  void registerRoutes(RestApi& api);

  http::Response listDevices();
  // Waits up to 6 s for answers from the network.
  http::Response listRawServices();

 private:
  mdns::MDNSService& service_;
  const LaunchMode mode_;
};

}  // namespace tavo::rest
