/*
 * Joins the preset endpoints to the services they work on and owns the quick-edit protection those
 * endpoints use. The protection is built with the module, from the devices, the live inputs,
 * automatic cutting, the change notifications and the scheduler. The REST resource comes later, in
 * registerRoutes, from the references kept until then. Closing drops the resource, while the
 * protection lives on until the module is destroyed.
 */
#pragma once

#include <memory>

#include "app/auto_cut_service_module.h"
#include "app/core_module.h"
#include "app/database_module.h"
#include "app/devices_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/presets_module.h"
#include "app/project_module.h"
#include "core/configuration.h"
#include "presets/quick_edit_protection_service.h"
#include "rest/project/preset_resource.h"
#include "rest/system/launch_mode.h"

namespace tavo::app {

// /presets and quick-edit protection, which holds automatic cutting back while a camera is edited: above
// automatic cutting and the preset service.
class PresetsApiModule final : public Module {
 public:
  // Automatic cutting is used only to build the protection, so no reference to its module is kept.
  // The other modules are stored because registerRoutes needs them after construction.
  PresetsApiModule(const core::Configuration& configuration, CoreModule& core, DatabaseModule& db, LiveModule& live,
                   ProjectModule& project, DevicesModule& devices, PresetsModule& presets,
                   AutoCutServiceModule& autoCut)
      : quickEditProtection({.devices = devices.deviceRegistry,
                             .switcher = presets.liveInputs,
                             .autoCut = autoCut.service,
                             .guiUpdates = live.guiUpdates,
                             .scheduler = core.scheduler}),
        launchMode_(rest::launchModeFromConfiguration(configuration)),
        core_(core),
        db_(db),
        live_(live),
        project_(project),
        devices_(devices),
        presets_(presets) {}

  // Module
  // Also runs the resource's start-up pass over the stored previews, before the ports open.
  void registerRoutes(rest::RestApi& api) override {
    // The live inputs that the protection watches come from the presets module, while the resource
    // reaches presets both through the preset service, which replays them, and through the
    // repository in the database module.
    presetResource_ = std::make_shared<rest::PresetResource>(rest::PresetResource::Collaborators{
        .devices = devices_.deviceRegistry,
        .activeProject = project_.activeProject,
        .transactions = db_.database->transactions(),
        .guiUpdates = live_.guiUpdates,
        .presets = presets_.presetService,
        .presetRepository = db_.presets,
        .launchMode = launchMode_,
        .analytics = core_.usageAnalytics,
        .quickEdit = quickEditProtection,
        .scheduler = core_.scheduler,
    });
    // Runs before the routes are added, so no request can reach the resource until this pass has
    // returned.
    presetResource_->onStart();
    presetResource_->registerRoutes(api);
  }
  // Gives up this module's share of the resource; the object itself goes when the last shared_ptr
  // to it does.
  void close() override { presetResource_.reset(); }

  // Declared before presetResource_, so it is built earlier and destroyed later than the resource
  // that is given it.
  presets::QuickEditProtectionService quickEditProtection;

 private:
  // Read from the configuration once, at construction, and handed on when the resource is created.
  rest::LaunchMode launchMode_;
  CoreModule& core_;
  DatabaseModule& db_;
  LiveModule& live_;
  ProjectModule& project_;
  DevicesModule& devices_;
  PresetsModule& presets_;
  std::shared_ptr<rest::PresetResource> presetResource_;
};

}  // namespace tavo::app
