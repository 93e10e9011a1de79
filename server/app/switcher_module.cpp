/*
 * Builds the switcher factory from the configuration, joins it with the project store and the GUI
 * updates in the switcher service, and registers the driver kinds. Closing takes the parts down
 * from the service to the I/O beneath it.
 */
#include "app/switcher_module.h"

#include "rest/system/launch_mode.h"
#include "switcher/atem/atem_switcher.h"
#include "switcher/obs/obs_switcher.h"
#include "switcher/placeholder/unavailable_switcher.h"
#include "switcher/roland/roland_v160_switcher.h"
#include "switcher/rosstalk/rosstalk_switcher.h"
#include "switcher/simulator/simulator_switcher.h"
#include "switcher/vmix/vmix_switcher.h"

namespace tavo::app {
namespace {

switcher::SwitcherContext switcherContext(const core::Configuration& configuration,
                                          runtime::ScheduledExecutor& scheduler, switcher::SwitcherIo& io) {
  // Without a configured folder the working folder "." is taken, then normalised like a configured
  // one.
  auto runtimeFolder = configuration.find("tavosuite.runtime-dir").value_or(".");
  return {.executor = scheduler,
          .io = io,
          .devMode = rest::allowsDiagnostics(rest::launchModeFromConfiguration(configuration)),
          .runtimeFolder = switcher::RegisteredSwitcherFactory::normalisedFolder(runtimeFolder)};
}

}  // namespace

// The initialisers rely on the member order in the class: switcherIo exists before the factory's
// context refers to it, and the factory and store exist before the service receives them.
SwitcherModule::SwitcherModule(const core::Configuration& configuration, CoreModule& core, DatabaseModule& db,
                               LiveModule& live)
    : switcherFactory(switcherContext(configuration, core.scheduler, switcherIo)),
      switcherProjectStore(db.database->transactions(), db.projects),
      switcherService({.factory = switcherFactory, .guiUpdates = live.guiUpdates, .project = switcherProjectStore}) {
  // Registered before the constructor returns, so modules built later meet a factory that knows
  // these kinds.
  switcher::registerSimulatorSwitcher(switcherFactory);
  switcher::registerAtemSwitcher(switcherFactory);
  switcher::registerUnavailableSwitchers(switcherFactory);
  switcher::registerRossTalkSwitcher(switcherFactory);
  switcher::vmix::registerVMixSwitcher(switcherFactory);
  switcher::roland::registerRolandV160Switcher(switcherFactory);
  switcher::obs::registerOBSSwitcher(switcherFactory);
}

void SwitcherModule::close() {
  switcherService.destroy();  // a command still waiting fails once its switcher is gone
  // Closed after the service, whose end releases waiting commands; the I/O they use goes last.
  commandPool.close();
  switcherIo.close();
}

}  // namespace tavo::app
