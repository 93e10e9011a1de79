#include "app/live_channels.h"

namespace tavo::app {

LiveChannels::LiveChannels(ServerServices& services, rest::RestApi& api, http::Router& router)
    : guiUpdateStreamResource(services.guiUpdates), stateStreamingResource(services.stateStreaming) {
  guiUpdateStreamResource.registerOn(api);
  stateStreamingResource.registerOn(api);
  // At the server's root, outside the REST base path and its authentication.
  router.addWebSocket("/ws", services.previewSocket, rest::socket::ClientSocket::sendQueueSettings());
}

}  // namespace tavo::app
