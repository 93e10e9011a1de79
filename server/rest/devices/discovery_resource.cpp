#include "rest/devices/discovery_resource.h"

#include "ndi/ndi_runtime.h"
#include "rest/devices/json_bodies.h"
#include "rest/errors.h"

namespace tavo::rest {

http::Response DiscoveryResource::discoverNDISources() {
  std::vector<input::NDIInputDescriptor> found;
  try {
    found = ndiDiscoverer_.discover(inputManager_.getInputs());
  } catch (const ndi::NdiUnavailableError& e) {
    logger_.warn("Failed to discover NDI sources: %s", e.what());
    throw BadRequestError("NDI not available on this device.");
  }
  auto answer = nlohmann::ordered_json::array();
  for (const auto& descriptor : found) answer.push_back(descriptor);
  return jsonAnswer(answer);
}

void DiscoveryResource::registerRoutes(RestApi& api) {
  auto self = shared_from_this();
  api.get("/devices/discover/ndi", [self](const http::Request&) { return self->discoverNDISources(); });
}

}  // namespace tavo::rest
