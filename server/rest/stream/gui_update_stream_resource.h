#pragma once

#include "http/response.h"
#include "rest/rest_api.h"
#include "rest/stream/gui_update_hub.h"

namespace tavo::rest::stream {

// GET /stream/gui below the REST base path: the browser's event stream of change notifications, one "data:"
// event per notification. Returns the open stream at once; the hub's workers fill it.
class GUIUpdateStreamResource {
 public:
  explicit GUIUpdateStreamResource(GUIUpdateHub& hub) : hub_(hub) {}

  void registerRoutes(RestApi& api);
  http::Response stream();

 private:
  GUIUpdateHub& hub_;
};

}  // namespace tavo::rest::stream
