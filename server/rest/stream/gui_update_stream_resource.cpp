/*
 * Routes GET /stream/gui to a new hub stream; the handler captures `this`, so the resource must
 * outlive its use.
 */
#include "rest/stream/gui_update_stream_resource.h"

namespace tavo::rest::stream {

void GUIUpdateStreamResource::registerRoutes(RestApi& api) {
  api.get("/stream/gui", [this](const http::Request&) { return stream(); });
}

http::Response GUIUpdateStreamResource::stream() {
  return http::Response::streaming(hub_.getMulti());
}

}  // namespace tavo::rest::stream
