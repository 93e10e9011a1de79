#pragma once

#include <cstdint>
#include <optional>

#include "app/core_module.h"
#include "app/devices_module.h"
#include "app/module.h"
#include "app/presets_module.h"
#include "components/directors/auto_move_director_component.h"
#include "components/directors/cam_sync_director_component.h"
#include "db/preset_entity.h"
#include "db/project_entity.h"

namespace tavo::app {

// Director components that move a camera without a tracker of their own device: automatic moves after presets,
// and camera synchronisation with another device's tracker and camera. Above the presets, which the automatic
// moves replay.
class CameraMotionModule final : public Module {
 public:
  CameraMotionModule(CoreModule& core, DevicesModule& devices, PresetsModule& presets)
      : core_(core), devices_(devices), presets_(presets) {}

  // Module
  void registerComponents(devices::ComponentFactory& factory) override {
    components::registerAutoMoveDirectorComponent(factory,
                                                  {.presetService = presets_.presetService,
                                                   .stopwatch = core_.stopwatch,
                                                   .scheduler = core_.scheduler,
                                                   .findPreset = [this](std::int64_t id) { return storedPreset(id); }});
    components::registerCamSyncDirectorComponent(factory, {.deviceManager = devices_.deviceRegistry,
                                                           .stopwatch = core_.stopwatch,
                                                           .scheduler = core_.scheduler,
                                                           .workerExecutor = core_.generalPool});
  }

 private:
  // The active project's preset of `id` as stored now.
  std::optional<db::PresetEntity> storedPreset(std::int64_t id) {
    std::optional<db::PresetEntity> found;
    presets_.presetProject.withActiveProject([&](const std::optional<db::ProjectEntity>& project) {
      if (!project) return;
      for (const auto& preset : project->getPresets()) {
        if (preset.getId() == id) found = preset;
      }
    });
    return found;
  }

  CoreModule& core_;
  DevicesModule& devices_;
  PresetsModule& presets_;
};

}  // namespace tavo::app
