#pragma once

#include <memory>

#include "app/audio_module.h"
#include "app/auto_cut_service_module.h"
#include "app/core_module.h"
#include "app/database_module.h"
#include "app/devices_module.h"
#include "app/module.h"
#include "app/project_module.h"
#include "app/switcher_module.h"
#include "rest/devices/device_resource.h"
#include "runtime/subscription.h"
#include "startup/recovery_service.h"
#include "startup/startup_service.h"

namespace tavo::app {

// The start-up sequence (active project, devices, audio, recovery) and crash recovery, which records what is
// enabled so that a restart after a crash puts it back: it saves after every switcher connection outcome and every
// start and stop of automatic cutting, above both. The /devices resource hangs here because every change
// it makes to a component's enabled state is recorded for recovery.
class StartupModule final : public Module {
 public:
  StartupModule(CoreModule& core, DatabaseModule& db, SwitcherModule& switcher, AutoCutServiceModule& autoCut,
                ProjectModule& project, DevicesModule& devices, AudioModule& audio);

  // The start-up event's last steps; a failure stops the start.
  void run();

  // Module
  void registerRoutes(rest::RestApi& api) override;
  // Records the clean stop, unless the start failed before recovery ran.
  void close() override;

  core::RecoveryService recovery;
  core::StartupService startupService;

 private:
  CoreModule& core_;
  ProjectModule& project_;
  DevicesModule& devices_;
  runtime::Subscription switcherOutcomes_;
  runtime::Subscription autoCutRuns_;
  std::shared_ptr<rest::DeviceResource> deviceResource_;
  bool started_ = false;
};

}  // namespace tavo::app
