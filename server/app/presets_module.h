#pragma once

#include "app/core_module.h"
#include "app/database_module.h"
#include "app/devices_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/panorama_module.h"
#include "app/project_module.h"
#include "app/switcher_module.h"
#include "presets/preset_collaborators.h"
#include "presets/project_adapters.h"
#include "presets/project_preset_service.h"
#include "rest/switcher/preset_cut_block.h"

namespace tavo::app {

// Replaying presets on the devices and the devices' active presets. Above the devices and the panorama sweeps,
// which the execution guards against; automatic cutting, built later, follows every arrival through
// appliedPresets. /presets and quick-edit protection hang on PresetsApiModule, above automatic cutting.
class PresetsModule final : public Module {
 public:
  PresetsModule(CoreModule& core, DatabaseModule& db, LiveModule& live, SwitcherModule& switcher,
                ProjectModule& project, DevicesModule& devices, PanoramaModule& panorama)
      : presetProject(project.activeProject, db.database->transactions()),
        liveInputs(switcher.switcherService),
        presetService({.devices = devices.deviceRegistry,
                       .switcher = liveInputs,
                       .guiUpdates = live.guiUpdates,
                       .project = presetProject,
                       .appliedListener = appliedPresets,
                       .components = devices.componentFactory,
                       .clock = core.stopwatch,
                       .preferences = core.preferences,
                       .panorama = panorama.captureService,
                       .timer = core.scheduler,
                       .workers = core.generalPool}) {}

  presets::PresetAppliedBroadcast appliedPresets;  // declared first: the preset service tells it
  presets::ActiveProjectPresets presetProject;
  presets::ActiveSwitcherLiveInputs liveInputs;
  presets::ProjectPresetService presetService;
  rest::PresetCutBlock cutBlock{presetService};
};

}  // namespace tavo::app
