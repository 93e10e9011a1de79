/*
 * Creates the project and face resources from services owned by other modules and keeps them
 * between registerRoutes and close. The constructor only stores references; nothing is taken from
 * them until the routes are registered. Both resources are given the same transactions and change
 * notifications, so the database and live modules must still exist when they are released.
 */
#pragma once

#include <memory>

#include "app/auto_cut_service_module.h"
#include "app/core_module.h"
#include "app/database_module.h"
#include "app/devices_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/project_module.h"
#include "app/switcher_module.h"
#include "rest/faces/face_resource.h"
#include "rest/project/project_resource.h"

namespace tavo::app {

// The browser's project and face endpoints (/api/projects, /api/faces). Above the device module, because
// loading a project rebuilds the devices.
class ProjectApiModule final : public Module {
 public:
  ProjectApiModule(CoreModule& core, DatabaseModule& db, SwitcherModule& switcher, AutoCutServiceModule& autoCut,
                   LiveModule& live, ProjectModule& project, DevicesModule& devices)
      : core_(core),
        db_(db),
        switcher_(switcher),
        autoCut_(autoCut),
        live_(live),
        project_(project),
        devices_(devices) {}

  // Module
  void registerRoutes(rest::RestApi& api) override {
    // Loading or changing a project reaches into several areas, which is why this resource takes
    // the device registry, automatic cutting and the switcher besides the project data.
    projectResource_ = std::make_unique<rest::ProjectResource>(rest::ProjectResource::Collaborators{
        .activeProject = project_.activeProject,
        .projects = db_.projects,
        .transactions = db_.database->transactions(),
        .guiUpdates = live_.guiUpdates,
        .devices = devices_.deviceRegistry,
        .autoCut = autoCut_.service,
        .switcher = switcher_.switcherService,
        .analytics = core_.usageAnalytics,
    });
    projectResource_->registerRoutes(api);
    // Faces need only their repository, transactions and the change notifications; no device or
    // switcher is involved.
    faceResource_ = std::make_unique<rest::FaceResource>(db_.faceIds, db_.database->transactions(), live_.guiUpdates);
    faceResource_->registerRoutes(api);
  }
  void close() override {
    // Released in the reverse of the order of creation. Before registerRoutes has run both
    // pointers are null, and resetting them does nothing.
    faceResource_.reset();
    projectResource_.reset();
  }

 private:
  // References to modules lower in the stack, which are destroyed after this one.
  CoreModule& core_;
  DatabaseModule& db_;
  SwitcherModule& switcher_;
  AutoCutServiceModule& autoCut_;
  LiveModule& live_;
  ProjectModule& project_;
  DevicesModule& devices_;
  // Sole ownership: resetting these pointers in close destroys the resources at once.
  std::unique_ptr<rest::ProjectResource> projectResource_;
  std::unique_ptr<rest::FaceResource> faceResource_;
};

}  // namespace tavo::app
