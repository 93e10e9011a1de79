#pragma once

#include "app/server_services.h"
#include "http/router.h"
#include "rest/rest_api.h"
#include "rest/stream/audio_stream_resource.h"
#include "rest/stream/gui_update_stream_resource.h"
#include "rest/stream/state_streaming_resource.h"

namespace tavo::app {

// The browser's live channels on the HTTP server: change notifications on /api/stream/gui, live-state records
// on /api/state, preview frames on /ws and a device's sound on /audio/{deviceId}. The services behind them live in
// ServerServices, where the producers find them; the Application creates this once the REST frame exists and before the
// ports open.
struct LiveChannels {
  LiveChannels(ServerServices& services, rest::RestApi& api, http::Router& router);
  // The router may keep the audio endpoint a while longer; its captures end now.
  ~LiveChannels() { audioStreamResource->close(); }

  rest::stream::GUIUpdateStreamResource guiUpdateStreamResource;
  rest::stream::StateStreamingResource stateStreamingResource;
  std::shared_ptr<rest::stream::AudioStreamResource> audioStreamResource;
};

}  // namespace tavo::app
