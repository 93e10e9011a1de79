/*
 * Turns each GET /state into a new hub subscriber; the route keeps a bare this, so the resource
 * must outlive it.
 */
#include "rest/stream/state_streaming_resource.h"

namespace tavo::rest::stream {

void StateStreamingResource::registerRoutes(RestApi& api) {
  api.get("/state", [this](const http::Request&) { return getStateStream(); });
}

http::Response StateStreamingResource::getStateStream() {
  return http::Response::streaming(hub_.getStateStream());
}

}  // namespace tavo::rest::stream
