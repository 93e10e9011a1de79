#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analytics/usage_analytics.h"
#include "autocut/auto_cut_service.h"
#include "core/logging.h"
#include "db/project_repository.h"
#include "db/transaction_manager.h"
#include "devices/device_manager.h"
#include "live/gui_update_service.h"
#include "rest/rest_api.h"
#include "startup/active_project_service.h"
#include "switcher/switcher_service.h"

namespace tavo::rest {

// The body of both renames: an absent name (null or no key) leaves the name as it is.
struct ProjectPatch {
  std::optional<std::string> name;

  bool operator==(const ProjectPatch&) const = default;
  // "ProjectPatch[name=Stage]".
  std::string toString() const;
  // Needs a JSON object; a name that is neither text nor null is refused with std::invalid_argument.
  static ProjectPatch fromJson(const nlohmann::json& json);
};

// The REST resource under /projects with which the browser lists, creates, renames and deletes the stored
// projects and switches the active one. It keeps no state: the projects live in the database, the choice of
// the active one in ActiveProjectService. Changing operations run in one read-write transaction; notifications
// and usage events follow only once it has committed.
class ProjectResource {
 public:
  struct Collaborators {
    core::ActiveProjectService& activeProject;
    db::ProjectRepository& projects;
    db::TransactionManager& transactions;
    live::GUIUpdateService& guiUpdates;
    devices::DeviceManager& devices;
    autocut::AutoCutService& autoCut;
    switcher::SwitcherService& switcher;
    analytics::UsageAnalytics& analytics;
  };

  explicit ProjectResource(Collaborators collaborators);

  ProjectResource(const ProjectResource&) = delete;
  ProjectResource& operator=(const ProjectResource&) = delete;

  // The routes refer to the resource, which must outlive the server's use of them.
  void registerRoutes(RestApi& api);

  // Newest `updated` first.
  std::vector<db::ProjectSummary> listProjects() const;
  // The new project's id; it does not become active. An absent name is refused like the store refuses it.
  std::int64_t createProject(const std::optional<std::string>& name);
  // Leaves the active project (switcher disconnected, automatic cutting stopped and its history cleared), makes
  // the project active and rebuilds the devices from it. NotFoundError when there is no such project, also when
  // it is deleted before it becomes active (the previous project then stays active, closed).
  void loadProject(std::int64_t id);
  // None when the active project cannot be read.
  std::optional<db::ProjectEntity> getActiveProject();
  void updateActiveProject(const ProjectPatch& patch);
  void updateProject(std::int64_t id, const ProjectPatch& patch);
  // BadRequestError for the active project (also one whose load was under way), NotFoundError for an unknown id.
  void deleteProject(std::int64_t id);

 private:
  void closeProject();

  Collaborators collaborators_;
  // Loads, re-applications of the active project, renames and deletes one at a time: two interleaved loads could
  // leave one project's devices registered while the other is active, and a delete beside a load could remove the
  // project that is about to become active. Always taken before a transaction begins, never inside one.
  std::mutex switchMutex_;
  core::Logger logger_{"tavo.rest.project"};
};

}  // namespace tavo::rest
