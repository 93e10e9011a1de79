#include "rest/devices/source_discovery_resource.h"

#include "rest/devices/json_bodies.h"

namespace tavo::rest {

void SourceDiscoveryResource::registerRoutes(RestApi& api) {
  auto self = shared_from_this();
  api.get("/devices/discover/audio", [self](const http::Request&) { return self->discoverAudioSources(); });
  api.get("/devices/discover/webcam", [self](const http::Request&) { return self->discoverWebcamSources(); });
}

http::Response SourceDiscoveryResource::discoverAudioSources() {
  auto answer = nlohmann::ordered_json::array();
  for (const auto& descriptor : audio_.discover(inputManager_.getInputs())) answer.push_back(descriptor);
  return jsonAnswer(answer);
}

http::Response SourceDiscoveryResource::discoverWebcamSources() {
  auto answer = nlohmann::ordered_json::array();
  for (const auto& found : webcams_.discoverWithPreviews(inputManager_.getInputs())) answer.push_back(found);
  return jsonAnswer(answer);
}

}  // namespace tavo::rest
