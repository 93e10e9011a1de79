#pragma once

#include "app/auto_cut_adapters.h"
#include "app/core_module.h"
#include "app/database_module.h"
#include "app/detection_module.h"
#include "app/devices_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/presets_module.h"
#include "app/project_module.h"
#include "app/switcher_module.h"
#include "autocut/auto_cut_device_registry.h"
#include "autocut/scheduler/shot_scheduler.h"
#include "autocut/service/auto_cut_config_service.h"
#include "autocut/service/deciding_auto_cut_service.h"
#include "autocut/switcher/auto_cut_switcher_service.h"
#include "components/autocut/audio_auto_cut_component.h"
#include "components/autocut/simple_auto_cut_components.h"
#include "components/autocut/speaker_auto_cut_component.h"
#include "rest/autocut/auto_cut_resource.h"
#include "runtime/subscription.h"

namespace tavo::app {

// Automatic cutting itself: the role registry, the switcher bridge, the shot scheduler, the configuration
// service and the service that runs the state machine. Above presets, the switcher and the devices it drives; it
// follows the switcher's programme and the applied presets through their streams, and the modules above it
// (directors, start-up and recovery, the project and preset endpoints) hold the service itself.
class AutoCutServiceModule final : public Module {
 public:
  AutoCutServiceModule(CoreModule& core, DatabaseModule& db, LiveModule& live, SwitcherModule& switcher,
                       ProjectModule& project, DevicesModule& devices, PresetsModule& presets,
                       DetectionModule& detectionModule)
      : projectAdapter(db.database->transactions(), db.projects, project.activeProject),
        shotScheduler({.devices = devices.deviceRegistry,
                       .presets = presets.presetService,
                       .presetRepository = db.presets,
                       .project = projectAdapter,
                       .stopwatch = core.stopwatch,
                       .switcher = switcher.switcherService,
                       .random = random}),
        registry(shotScheduler, core.stopwatch),
        bridge({registry, switcher.switcherService, devices.deviceRegistry, random}),
        configService({registry, bridge, projectAdapter, live.guiUpdates}),
        service({.configService = configService,
                 .bridge = bridge,
                 .switcher = switcher.switcherService,
                 .stateStreaming = live.stateStreaming,
                 .guiUpdates = live.guiUpdates,
                 .scheduler = core.scheduler,
                 .registry = registry,
                 .shotScheduler = shotScheduler,
                 .stopwatch = core.stopwatch,
                 .worker = switcher.commandPool,
                 .random = random}),
        core_(core),
        presetService_(presets.presetService),
        presetRepository_(db.presets),
        levels_(detectionModule.audioLevelFilter),
        devices_(devices.deviceRegistry),
        guiUpdates_(live.guiUpdates) {
    configService.onConfigUpdate([this] { service.onConfigUpdate(); });
    appliedPresets_ = presets.appliedPresets.stream().subscribe(
        [this](const std::shared_ptr<presets::ActivePreset>& preset) { service.onPresetAppliedStateChanged(preset); });
  }

  // Module
  // The auto-cut roles register with this module's registry and report to its service.
  void registerComponents(devices::ComponentFactory& factory) override {
    const components::AutoCutRoleServices roles{service, registry, core_.stopwatch};
    components::registerSimpleAutoCutComponents(factory, roles);
    components::registerSpeakerAutoCutComponent(
        factory, roles,
        {.presets = presetService_, .findPreset = [this](std::int64_t id) -> std::optional<db::PresetEntity> {
           auto projectId = projectAdapter.activeProjectId();
           return projectId ? presetRepository_.findById(id, *projectId) : std::nullopt;
         }});
    components::registerAudioAutoCutComponent(factory, roles, {.presets = presetService_, .levels = levels_});
  }
  void registerRoutes(rest::RestApi& api) override {
    resource_ =
        std::make_shared<rest::AutoCutResource>(rest::AutoCutResource::Collaborators{.autoCut = service,
                                                                                     .config = configService,
                                                                                     .shots = shotScheduler,
                                                                                     .analytics = core_.usageAnalytics,
                                                                                     .devices = devices_,
                                                                                     .levels = levels_,
                                                                                     .guiUpdates = guiUpdates_});
    resource_->registerRoutes(api);
  }
  void close() override {
    resource_.reset();
    appliedPresets_.cancel();
    service.shutdown();
  }

  ActiveProjectAutoCut projectAdapter;
  autocut::DeviceSeededRandomSource random;
  autocut::ShotScheduler shotScheduler;
  autocut::AutoCutDeviceRegistry registry;
  autocut::AutoCutSwitcherService bridge;
  autocut::AutoCutConfigService configService;
  autocut::DecidingAutoCutService service;

 private:
  CoreModule& core_;
  presets::PresetService& presetService_;
  db::PresetRepository& presetRepository_;
  detection::audio::multispeaker::AudioLevelFilter& levels_;
  devices::DeviceManager& devices_;
  live::GUIUpdateService& guiUpdates_;
  runtime::Subscription appliedPresets_;
  std::shared_ptr<rest::AutoCutResource> resource_;
};

}  // namespace tavo::app
