/*
 * Builds the stream resources over services that already exist and attaches them during
 * construction, the event streams to the REST API and the WebSockets to the router.
 */
#include "app/live_channels.h"

namespace tavo::app {

// The scheduler is wrapped in a shared_ptr with an empty owner: it points at the scheduler but
// never deletes it, so services must outlive every holder of that pointer.
LiveChannels::LiveChannels(ServerServices& services, rest::RestApi& api, http::Router& router)
    : guiUpdateStreamResource(services.guiUpdates),
      stateStreamingResource(services.stateStreaming),
      audioStreamResource(std::make_shared<rest::stream::AudioStreamResource>(
          services.deviceRegistry, services.inputManager, services.stopwatch,
          std::shared_ptr<runtime::ScheduledExecutor>(std::shared_ptr<void>(), &services.scheduler))) {
  guiUpdateStreamResource.registerOn(api);
  stateStreamingResource.registerOn(api);
  // At the server's root, outside the REST base path and its authentication.
  router.addWebSocket("/ws", services.previewSocket, rest::socket::ClientSocket::sendQueueSettings());
  router.addWebSocket("/audio/{deviceId}", audioStreamResource);
}

}  // namespace tavo::app
