#pragma once

#include <memory>

#include "app/auto_cut_module.h"
#include "app/core_module.h"
#include "app/database_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/switcher_adapters.h"
#include "core/configuration.h"
#include "rest/switcher/cut_block_lookup.h"
#include "rest/switcher/switcher_resource.h"
#include "switcher/active_switcher_service.h"
#include "switcher/core/registered_switcher_factory.h"
#include "switcher/switcher_io.h"

namespace tavo::devices {
class DeviceManager;
}

namespace tavo::app {

class ProjectModule;
class StartupModule;
class DevicesModule;

// The vision mixer the cuts go to: the switcher drivers, their shared I/O thread and the service that holds the
// active project's switcher, with /switcher. The active project and recovery both drive the switcher and are
// built above it; connect() hands the switcher what it needs of them before start-up.
class SwitcherModule final : public Module {
 public:
  SwitcherModule(const core::Configuration& configuration, CoreModule& core, DatabaseModule& db, LiveModule& live,
                 AutoCutModule& autoCut);

  // Before start-up, once the modules above exist.
  void connect(ProjectModule& project, DevicesModule& devices, StartupModule& startup);
  // Before the routes: manual cuts wait for cameras on their way to a preset.
  void useCutBlock(rest::CutBlockLookup& cutBlock) { cutBlock_ = &cutBlock; }

  // Module
  void registerRoutes(rest::RestApi& api) override;
  void close() override;

  switcher::SwitcherIo switcherIo;
  switcher::RegisteredSwitcherFactory switcherFactory;
  ActiveProjectSwitcherStore switcherProjectStore;
  RecoverySwitcherRecorder switcherRecovery;
  switcher::ActiveSwitcherService switcherService;

 private:
  CoreModule& core_;
  devices::DeviceManager* devices_ = nullptr;
  // Until presets are connected, no manual cut waits.
  rest::NoCutBlock noCutBlock_;
  rest::CutBlockLookup* cutBlock_ = &noCutBlock_;
  std::shared_ptr<rest::SwitcherResource> switcherResource_;
};

}  // namespace tavo::app
