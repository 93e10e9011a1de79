#include "rest/devices/mdns_discovery_resource.h"

#include "rest/devices/json_bodies.h"
#include "rest/errors.h"

namespace tavo::rest {

void MdnsDiscoveryResource::registerRoutes(RestApi& api) {
  auto self = shared_from_this();
  api.get("/devices/discover/mdns", [self](const http::Request&) { return self->listDevices(); });
  api.get("/devices/discover/mdns/services", [self](const http::Request&) { return self->listRawServices(); });
}

http::Response MdnsDiscoveryResource::listDevices() {
  auto answer = nlohmann::ordered_json::object();
  for (const auto& [name, device] : service_.getListener().getDevices()) answer[name] = mdns::toJson(device);
  return jsonAnswer(answer);
}

http::Response MdnsDiscoveryResource::listRawServices() {
  if (!allowsDiagnostics(mode_)) throw NotFoundError("Not found");
  auto answer = nlohmann::ordered_json::array();
  for (const auto& service : service_.getServices()) answer.push_back(service);
  return jsonAnswer(answer);
}

}  // namespace tavo::rest
