/*
 * Wires crash recovery to the events that change its record: the constructor subscribes to
 * switcher outcomes and automatic cutting, and each event saves anew. run() carries out the
 * start-up, and close() ends the subscriptions before the clean stop is recorded.
 */
#include "app/startup_module.h"

namespace tavo::app {

// The subscriptions are declared after recovery, so their callbacks find it constructed. The
// database path is made absolute and normalised: "data/../x.db" and "x.db" give the same string
// from one working folder.
StartupModule::StartupModule(CoreModule& core, DatabaseModule& db, SwitcherModule& switcher,
                             AutoCutServiceModule& autoCut, ProjectModule& project, DevicesModule& devices,
                             AudioModule& audio)
    : recovery(core.preferenceStore, devices.deviceRegistry, switcher.switcherService, autoCut.service,
               core.preferences, project.activeProject, core::RecoveryService::kDefaultSwitcherWait,
               std::filesystem::absolute(db.database->file()).lexically_normal().string()),
      startupService(project.activeProject, devices.deviceRegistry, audio.audio, recovery),
      core_(core),
      project_(project),
      devices_(devices),
      switcherOutcomes_(switcher.switcherService.getConnectionOutcomes().subscribe(
          [this](switcher::ConnectionStatus) { recovery.save(); })),
      autoCutRuns_(autoCut.service.getRunningChanges().subscribe([this](bool) { recovery.save(); })) {}

void StartupModule::run() {
  startupService.startup();
  // Reached only if startup() did not throw; close() depends on this.
  started_ = true;
}

void StartupModule::registerRoutes(rest::RestApi& api) {
  deviceResource_ = std::make_shared<rest::DeviceResource>(devices_.deviceRegistry, devices_.componentFactory,
                                                           project_.deviceStore, recovery, core_.usageAnalytics);
  deviceResource_->registerRoutes(api);
}

void StartupModule::close() {
  // Cancelled before onShutdown(), so that no later event saves over the record of the stop.
  switcherOutcomes_.cancel();
  autoCutRuns_.cancel();
  deviceResource_.reset();
  // A start that failed never reached recovery: its record must stay as the last run left it.
  if (started_) recovery.onShutdown();
}

}  // namespace tavo::app
