#pragma once

#include <filesystem>

#include "app/core_module.h"
#include "app/database_module.h"
#include "app/module.h"
#include "app/switcher_module.h"
#include "startup/active_project_service.h"
#include "startup/sql_device_store.h"

namespace tavo::app {

// The active project and the SQL-backed store of its devices. Activating a project initialises the switcher,
// which in turn stores its settings in the active project: the switcher's project store is bound here, as soon
// as the active project exists.
class ProjectModule final : public Module {
 public:
  ProjectModule(CoreModule& core, DatabaseModule& db, SwitcherModule& switcher)
      : activeProject(db.database->transactions(), db.projects, db.deviceRepository, db.presets, core.preferences,
                      switcher.switcherService,
                      std::filesystem::absolute(db.database->file()).lexically_normal().string()),
        deviceStore(db.database->transactions(), db.projects, db.deviceRepository, activeProject) {
    switcher.switcherProjectStore.bind(activeProject);
  }

  // Module
  void close() override { activeProject.close(); }

  core::ActiveProjectService activeProject;
  core::SqlDeviceStore deviceStore;
};

}  // namespace tavo::app
