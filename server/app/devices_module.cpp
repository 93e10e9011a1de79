#include "app/devices_module.h"

namespace tavo::app {

DevicesModule::DevicesModule(CoreModule& core, LiveModule& live, ProjectModule& project)
    : previewSocket(std::make_shared<rest::socket::PreviewSocket>(core.stopwatch)),
      devicePersistor(project.deviceStore, componentFactory),
      deviceRegistry(devicePersistor, live.guiUpdates) {}

void DevicesModule::registerRoutes(rest::RestApi& api) {
  // At the server's root, outside the REST base path and its authentication.
  api.router().addWebSocket("/ws", previewSocket, rest::socket::PreviewSocket::sendQueueSettings());
  inputResource_ = std::make_shared<rest::InputResource>(deviceRegistry);
  inputResource_->registerRoutes(api);
}

void DevicesModule::close() {
  inputResource_.reset();
  deviceRegistry.shutdown();
  componentFactory.close();
  previewSocket->shutdown();
}

}  // namespace tavo::app
