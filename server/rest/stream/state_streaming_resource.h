#pragma once

#include "http/response.h"
#include "rest/rest_api.h"
#include "rest/stream/state_streaming_hub.h"

namespace tavo::rest::stream {

// GET /state below the REST base path: the browser's event stream of live-state records, one "data:" event with
// the record's JSON ("target" first) per record. Returns the open stream at once.
class StateStreamingResource {
 public:
  explicit StateStreamingResource(StateStreamingHub& hub) : hub_(hub) {}

  void registerRoutes(RestApi& api);
  http::Response getStateStream();

 private:
  StateStreamingHub& hub_;
};

}  // namespace tavo::rest::stream
