#pragma once

#include <memory>

#include "app/auto_cut_module.h"
#include "app/core_module.h"
#include "app/database_module.h"
#include "app/devices_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/panorama_module.h"
#include "app/project_module.h"
#include "app/switcher_module.h"
#include "core/configuration.h"
#include "presets/project_adapters.h"
#include "presets/project_preset_service.h"
#include "presets/quick_edit_protection_service.h"
#include "rest/project/preset_resource.h"
#include "rest/switcher/preset_cut_block.h"
#include "rest/system/launch_mode.h"

namespace tavo::app {

// Replaying presets on the devices, the devices' active presets and quick-edit protection. Above the devices and
// the panorama sweeps, which the execution guards against; automatic cutting hears of every arrival.
class PresetsModule final : public Module {
 public:
  PresetsModule(const core::Configuration& configuration, CoreModule& core, DatabaseModule& db, LiveModule& live,
                AutoCutModule& autoCut, SwitcherModule& switcher, ProjectModule& project, DevicesModule& devices,
                PanoramaModule& panorama)
      : presetProject(project.activeProject, db.database->transactions()),
        liveInputs(switcher.switcherService),
        presetService({.devices = devices.deviceRegistry,
                       .switcher = liveInputs,
                       .guiUpdates = live.guiUpdates,
                       .project = presetProject,
                       .appliedListener = autoCut.autoCut,
                       .components = devices.componentFactory,
                       .clock = core.stopwatch,
                       .preferences = core.preferences,
                       .panorama = panorama.captureService,
                       .timer = core.scheduler,
                       .workers = core.generalPool}),
        quickEditProtection({.devices = devices.deviceRegistry,
                             .switcher = liveInputs,
                             .autoCut = autoCut.autoCut,
                             .guiUpdates = live.guiUpdates,
                             .scheduler = core.scheduler}),
        launchMode_(rest::launchModeFromConfiguration(configuration)),
        core_(core),
        db_(db),
        live_(live),
        project_(project),
        devices_(devices) {}

  // Module
  // Also runs the resource's start-up pass over the stored previews, before the ports open.
  void registerRoutes(rest::RestApi& api) override {
    presetResource_ = std::make_shared<rest::PresetResource>(rest::PresetResource::Collaborators{
        .devices = devices_.deviceRegistry,
        .activeProject = project_.activeProject,
        .transactions = db_.database->transactions(),
        .guiUpdates = live_.guiUpdates,
        .presets = presetService,
        .presetRepository = db_.presets,
        .launchMode = launchMode_,
        .analytics = core_.usageAnalytics,
        .quickEdit = quickEditProtection,
        .scheduler = core_.scheduler,
    });
    presetResource_->onStart();
    presetResource_->registerRoutes(api);
  }
  void close() override { presetResource_.reset(); }

  presets::ActiveProjectPresets presetProject;
  presets::ActiveSwitcherLiveInputs liveInputs;
  presets::ProjectPresetService presetService;
  presets::QuickEditProtectionService quickEditProtection;
  rest::PresetCutBlock cutBlock{presetService};

 private:
  rest::LaunchMode launchMode_;
  CoreModule& core_;
  DatabaseModule& db_;
  LiveModule& live_;
  ProjectModule& project_;
  DevicesModule& devices_;
  std::shared_ptr<rest::PresetResource> presetResource_;
};

}  // namespace tavo::app
