#pragma once

#include "app/core_module.h"
#include "app/devices_module.h"
#include "app/module.h"
#include "devices/dummy/dummy_input_component.h"
#include "devices/mjpeg/mjpeg_input_component.h"
#include "devices/video_input_components.h"
#include "devices/webcam/webcam_input_component.h"

namespace tavo::app {

// The video input families: dummy, local camera and MJPEG camera. Each family's folder registers its kind; the
// device core names none of them.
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
    devices::registerDummyInputComponent(factory, services);
    devices::registerWebcamInputComponent(factory, services);
    devices::registerMJPEGInputComponent(factory, services);
  }

 private:
  CoreModule& core_;
  DevicesModule& devices_;
};

}  // namespace tavo::app
