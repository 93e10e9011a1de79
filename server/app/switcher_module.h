#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/database_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/switcher_adapters.h"
#include "core/configuration.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/service/active_switcher_service.h"
#include "switcher/switcher_io.h"

namespace tavo::app {

// The vision mixer the cuts go to: the switcher drivers, their shared I/O thread and the service that holds the
// active project's switcher and offers its programme and connection outcomes. The active project, built next,
// binds the project store; recovery follows the outcomes. /switcher hangs on SwitcherApiModule, above presets.
class SwitcherModule final : public Module {
 public:
  SwitcherModule(const core::Configuration& configuration, CoreModule& core, DatabaseModule& db, LiveModule& live);

  // Module
  void close() override;

  switcher::SwitcherIo switcherIo;
  switcher::RegisteredSwitcherFactory switcherFactory;
  ActiveProjectSwitcherStore switcherProjectStore;
  switcher::ActiveSwitcherService switcherService;
};

}  // namespace tavo::app
