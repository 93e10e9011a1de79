#pragma once

#include "app/core_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/switcher_module.h"
#include "components/framer/vmix_framer_component.h"
#include "components/recorder/recorder_component.h"
#include "components/trigger/positional_trigger_component.h"

namespace tavo::app {

// Components that act on what a device sees and tracks without moving its camera: the positional trigger, the
// recorder and the vMix framer.
class DeviceOutputsModule final : public Module {
 public:
  DeviceOutputsModule(CoreModule& core, LiveModule& live, SwitcherModule& switcher)
      : core_(core), live_(live), switcher_(switcher) {}

  // Module
  void registerComponents(devices::ComponentFactory& factory) override {
    components::registerPositionalTriggerComponent(factory, {.switcher = switcher_.switcherService,
                                                             .stateStreaming = live_.stateStreaming,
                                                             .stopwatch = core_.stopwatch,
                                                             .cuts = switcher_.commandPool});
    components::registerRecorderComponent(factory, {.scheduler = core_.scheduler, .clock = core_.stopwatch});
    components::registerVMixFramerComponent(factory, switcher_.switcherService, core_.stopwatch, live_.stateStreaming);
  }

 private:
  CoreModule& core_;
  LiveModule& live_;
  SwitcherModule& switcher_;
};

}  // namespace tavo::app
