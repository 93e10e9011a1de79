#include "rest/devices/network_discovery_resource.h"

#include <nlohmann/json.hpp>

#include "http/push_stream.h"

namespace tavo::rest {

void NetworkDiscoveryResource::registerRoutes(RestApi& api) {
  auto self = shared_from_this();
  api.get("/devices/discover/network", [self](const http::Request&) { return self->discoverNetworkDevices(); });
}

http::Response NetworkDiscoveryResource::discoverNetworkDevices() {
  auto stream = http::PushStream::eventStream(kEventCapacity);
  std::weak_ptr<http::PushStream> events = stream;
  auto subscription = std::make_shared<runtime::Subscription>(
      service_.discoverDevices().subscribe(runtime::Observer<discovery::DiscoveredDevice>{
          [events](const discovery::DiscoveredDevice& device) {
            if (auto open = events.lock()) open->writeEvent(discovery::toJson(device).dump());
          },
          [events](std::exception_ptr) {
            // the events already sent stand; the run's failure is logged where it happened
            if (auto open = events.lock()) open->close();
          },
          [events] {
            if (auto open = events.lock()) open->close();
          }}));
  stream->onEnd([subscription](http::StreamEnd) { subscription->cancel(); });
  return http::Response::streaming(stream);
}

}  // namespace tavo::rest
