#pragma once

#include "app/core_module.h"
#include "app/database_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/presets_module.h"
#include "app/project_module.h"
#include "components/directors/lecture_director_component.h"
#include "director/lecture/service/preset_lecture_director_service.h"

namespace tavo::app {

// The lecture director kind and the one service its directors share: the active project's presets, played
// through the preset service. Above the presets, which it plays.
class LectureDirectorModule final : public Module {
 public:
  LectureDirectorModule(CoreModule& core, DatabaseModule& db, LiveModule& live, ProjectModule& project,
                        PresetsModule& presets)
      : service({.presets = presets.presetService,
                 .presetRepository = db.presets,
                 .activeProject = project.activeProject,
                 .transactions = db.database->transactions(),
                 .stopwatch = core.stopwatch,
                 .stateStreaming = live.stateStreaming}),
        core_(core) {}

  // Module
  void registerComponents(devices::ComponentFactory& factory) override {
    components::registerLectureDirectorComponent(
        factory, {.stopwatch = core_.stopwatch, .lectureDirectorService = service, .workers = core_.generalPool});
  }

  director::lecture::PresetLectureDirectorService service;

 private:
  CoreModule& core_;
};

}  // namespace tavo::app
