#include "app/live_channels.h"

namespace tavo::app {

LiveChannels::LiveChannels(rest::RestApi& api, http::Router& router)
    : workers(runtime::PoolOptions{.name = "live-worker", .threads = 2}),
      guiUpdateService(workers),
      stateStreamingService(workers, clock),
      clientSocket(std::make_shared<rest::socket::ClientSocket>(clock)),
      guiUpdateStreamResource(guiUpdateService),
      stateStreamingResource(stateStreamingService) {
  guiUpdateStreamResource.registerOn(api);
  stateStreamingResource.registerOn(api);
  // At the server's root, outside the REST base path.
  router.addWebSocket("/ws", clientSocket, rest::socket::ClientSocket::sendQueueSettings());
}

LiveChannels::~LiveChannels() {
  clientSocket->shutdown();
  workers.close();
}

}  // namespace tavo::app
