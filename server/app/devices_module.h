#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/project_module.h"
#include "devices/component_factory.h"
#include "devices/device_persistor.h"
#include "devices/device_registry.h"
#include "devices/input_manager.h"
#include "rest/devices/input_resource.h"
#include "rest/socket/preview_socket.h"

namespace tavo::app {

// The device core: the registry of the active project's devices, the component factory every driver family
// registers with (the families register in modules of their own), the inputs, and the browser's preview
// frames on /ws.
class DevicesModule final : public Module {
 public:
  DevicesModule(CoreModule& core, LiveModule& live, ProjectModule& project);

  // Module
  // /ws and the input endpoints; /devices itself hangs on the StartupModule, above recovery.
  void registerRoutes(rest::RestApi& api) override;
  void close() override;

  devices::InputManager inputManager;
  std::shared_ptr<rest::socket::PreviewSocket> previewSocket;  // shared with the /ws route
  devices::ComponentFactory componentFactory;
  devices::DevicePersistor devicePersistor;
  devices::DeviceRegistry deviceRegistry;

 private:
  std::shared_ptr<rest::InputResource> inputResource_;
};

}  // namespace tavo::app
