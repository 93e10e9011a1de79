#pragma once

#include <memory>

#include "core/logging.h"
#include "devices/input_manager.h"
#include "http/response.h"
#include "input/discoverer.h"
#include "input/ndi/ndi_input_descriptor.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// The REST resource under /devices/discover that lists what a device's input can be connected to. Searches
// run on the request's thread (NDI discovery takes seconds); a capture runtime that this machine lacks answers
// 400. Changes nothing and takes no lock.
class DiscoveryResource final : public std::enable_shared_from_this<DiscoveryResource> {
 public:
  DiscoveryResource(devices::InputManager& inputManager, input::Discoverer<input::NDIInputDescriptor>& ndiDiscoverer)
      : inputManager_(inputManager), ndiDiscoverer_(ndiDiscoverer) {}

  void registerRoutes(RestApi& api);

  // 200 with the NDI sources; 400 "NDI not available on this device." without the NDI runtime.
  http::Response discoverNDISources();

 private:
  devices::InputManager& inputManager_;
  input::Discoverer<input::NDIInputDescriptor>& ndiDiscoverer_;
  core::Logger logger_{"tavo.rest.devices"};
};

}  // namespace tavo::rest
