#pragma once

#include <iostream>

#include "app/core_module.h"
#include "app/devices_module.h"
#include "app/module.h"
#include "components/inputs/decklink/decklink_input_component.h"
#include "components/inputs/dummy/dummy_input_component.h"
#include "components/inputs/mjpeg/mjpeg_input_component.h"
#include "components/inputs/ndi/ndi_input_component.h"
#include "components/inputs/webcam/webcam_input_component.h"
#include "decklink/decklink_capture.h"
#include "devices/video_input_components.h"
#include "input/decklink/decklink_discoverer.h"
#include "input/ndi/ndi_discoverer.h"
#include "ndi/ndi_library.h"
#include "rest/devices/discovery_resource.h"

namespace tavo::app {

// The video input families: dummy, local camera, MJPEG camera, NDI and capture cards. Each family's folder registers
// its kind; the device core names none of them.
class VideoInputModule final : public Module {
 public:
  VideoInputModule(CoreModule& core, DevicesModule& devices) : core_(core), devices_(devices) {}

  // Module
  void registerComponents(devices::ComponentFactory& factory) override {
    devices::VideoInputServices services{.inputManager = devices_.inputManager,
                                         .stopwatch = core_.stopwatch,
                                         .sharedScheduler = core_.scheduler,
                                         .clientSocket = *devices_.previewSocket,
                                         .workers = &core_.generalPool};
    components::registerDummyInputComponent(factory, services);
    components::registerWebcamInputComponent(factory, services);
    components::registerMJPEGInputComponent(factory, services);
    components::registerNDIInputComponent(factory, services, ndi);
    components::registerDeckLinkInputComponent(factory, services, deckLink);
  }

  // The discovery of the families' sources.
  void registerRoutes(rest::RestApi& api) override {
    auto probe = [native = deckLink] { return decklink::DeckLinkCapture::isAvailable(*native, &std::cout); };
    discovery_ = std::make_shared<rest::DiscoveryResource>(devices_.inputManager, ndiDiscoverer_, deckLinkDiscoverer_,
                                                           probe, deckLinkSearch.osName);
    discovery_->registerRoutes(api);
  }
  void close() override { discovery_.reset(); }

  // Loaded on first use; discovery and calibration over NDI share it with the inputs.
  const std::shared_ptr<ndi::NdiRuntime> ndi = std::make_shared<ndi::NdiLibrary>();
  // The capture bridge, found beside the server or in the working folder and bound on first use.
  const decklink::LibrarySearch deckLinkSearch = decklink::LibrarySearch::forThisProcess();
  const std::shared_ptr<decklink::DeckLinkNative> deckLink = std::make_shared<decklink::DeckLinkNative>(deckLinkSearch);

 private:
  CoreModule& core_;
  DevicesModule& devices_;
  input::NDIDiscoverer ndiDiscoverer_{ndi, core_.stopwatch};
  input::DeckLinkDiscoverer deckLinkDiscoverer_{deckLink};
  std::shared_ptr<rest::DiscoveryResource> discovery_;
};

}  // namespace tavo::app
