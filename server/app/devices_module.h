#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/module.h"
#include "app/project_module.h"
#include "devices/component_factory.h"
#include "devices/device_persistor.h"
#include "devices/device_registry.h"
#include "devices/input_manager.h"
#include "rest/devices/input_resource.h"
#include "rest/socket/client_socket.h"
#include "rest/stream/gui_update_hub.h"
#include "rest/stream/gui_update_stream_resource.h"
#include "rest/stream/state_streaming_hub.h"
#include "rest/stream/state_streaming_resource.h"

namespace tavo::app {

// The device core: the registry of the active project's devices, the component factory every driver family
// registers with, the inputs, and the browser's live channels (change notifications on /api/stream/gui, live
// state on /api/state, preview frames on /ws) whose producers are the devices.
class DevicesModule final : public Module {
 public:
  DevicesModule(CoreModule& core, ProjectModule& project);

  // Module
  void registerComponents(devices::ComponentFactory& factory) override;
  // The live channels and the input endpoints; /devices itself hangs on the StartupModule, above recovery.
  void registerRoutes(rest::RestApi& api) override;
  void close() override;

  devices::InputManager inputManager;
  std::shared_ptr<rest::socket::ClientSocket> previewSocket;  // shared with the /ws route
  devices::ComponentFactory componentFactory;
  devices::DevicePersistor devicePersistor;
  rest::stream::GUIUpdateHub guiUpdates;
  rest::stream::StateStreamingHub stateStreaming;
  devices::DeviceRegistry deviceRegistry;

 private:
  CoreModule& core_;
  std::unique_ptr<rest::stream::GUIUpdateStreamResource> guiUpdateStreamResource_;
  std::unique_ptr<rest::stream::StateStreamingResource> stateStreamingResource_;
  std::shared_ptr<rest::InputResource> inputResource_;
};

}  // namespace tavo::app
