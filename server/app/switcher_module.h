#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/database_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/switcher_adapters.h"
#include "core/configuration.h"
#include "runtime/thread_pool.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/service/active_switcher_service.h"
#include "switcher/switcher_io.h"

namespace tavo::app {

// The vision mixer the cuts go to: the switcher drivers, their shared I/O thread, the threads of the callers that
// wait for the mixer's answer, and the service that holds the active project's switcher and offers its programme
// and connection outcomes. The active project, built next, binds the project store; recovery follows the
// outcomes. /switcher hangs on SwitcherApiModule, above presets.
class SwitcherModule final : public Module {
 public:
  SwitcherModule(const core::Configuration& configuration, CoreModule& core, DatabaseModule& db, LiveModule& live);

  // Module
  void close() override;

  switcher::SwitcherIo switcherIo;
  // Automatic cutting's sequence and the positional triggers' cuts: a command waits up to a second (vMix) or five
  // (OBS) for the mixer, which no shared pool's thread may.
  runtime::ThreadPool commandPool{{.name = "switcher-cmd", .threads = 4, .keepAlive = std::chrono::seconds(60)}};
  switcher::RegisteredSwitcherFactory switcherFactory;
  ActiveProjectSwitcherStore switcherProjectStore;
  switcher::ActiveSwitcherService switcherService;
};

}  // namespace tavo::app
