#pragma once

#include <memory>

#include "core/stopwatch.h"
#include "http/router.h"
#include "rest/rest_api.h"
#include "rest/socket/client_socket.h"
#include "rest/stream/gui_update_hub.h"
#include "rest/stream/gui_update_stream_resource.h"
#include "rest/stream/state_streaming_hub.h"
#include "rest/stream/state_streaming_resource.h"
#include "runtime/scheduled_thread_pool.h"

namespace tavo::app {

// The browser's three live channels as the composition root creates them: change notifications on
// /api/stream/gui, live-state records on /api/state and preview frames on /ws, with the worker pool that
// delivers them. Producers get the services from here; the HTTP server must stop before this goes.
struct LiveChannels {
  LiveChannels(rest::RestApi& api, http::Router& router);
  ~LiveChannels();

  runtime::ScheduledThreadPool workers;  // first: outlives every delivery that refers to it
  core::Stopwatch clock;
  rest::stream::GUIUpdateHub guiUpdateService;
  rest::stream::StateStreamingHub stateStreamingService;
  std::shared_ptr<rest::socket::ClientSocket> clientSocket;
  rest::stream::GUIUpdateStreamResource guiUpdateStreamResource;
  rest::stream::StateStreamingResource stateStreamingResource;
};

}  // namespace tavo::app
