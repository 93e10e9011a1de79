/*
 * Registers the two director kinds with the component factory, passing each the services of
 * modules built earlier. The module owns no service itself: it keeps four references and reads
 * their members only when registerComponents runs. Those four modules must therefore outlive it,
 * which holds because the module stack tears down in reverse order of building.
 */
#pragma once

#include "app/auto_cut_service_module.h"
#include "app/core_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/switcher_module.h"
#include "components/directors/head_director_component.h"
#include "components/directors/horse_director_component.h"

namespace tavo::app {

// Director components: the kinds that turn a device's tracker updates into camera moves (head and horse tracking).
class DirectorsModule final : public Module {
 public:
  DirectorsModule(CoreModule& core, LiveModule& live, SwitcherModule& switcher, AutoCutServiceModule& autoCut)
      : core_(core), live_(live), switcher_(switcher), autoCut_(autoCut) {}

  // Module
  void registerComponents(devices::ComponentFactory& factory) override {
    components::registerHeadDirectorComponent(factory, {.preferences = core_.preferences,
                                                        .stopwatch = core_.stopwatch,
                                                        .stateStreaming = live_.stateStreaming,
                                                        .switcher = switcher_.switcherService,
                                                        .autoCut = autoCut_.service});
    // The horse director gets only the clock and the live-state stream. It takes no switcher,
    // automatic cutting or preferences, unlike the head director above.
    components::registerHorseDirectorComponent(factory,
                                               {.stopwatch = core_.stopwatch, .stateStreaming = live_.stateStreaming});
  }

 private:
  CoreModule& core_;
  LiveModule& live_;
  SwitcherModule& switcher_;
  AutoCutServiceModule& autoCut_;
};

}  // namespace tavo::app
