/*
 * Maps the HTTP routes under /projects to methods that work on the stored projects and the active
 * one. Handlers read parameters and bodies and build the response, while the methods beneath them
 * do the locking, the transactions and the notifications. Loading, renaming and deleting first
 * take switchMutex_ and then open a transaction, and that order has to stay the same throughout.
 * Loading is the longest path: it closes the running project, records the new active one and then
 * rebuilds the devices.
 */
#include "rest/project/project_resource.h"

#include <stdexcept>

#include "core/java_text.h"
#include "db/entity_json.h"
#include "db/json_text.h"
#include "rest/errors.h"
#include "rest/parameters.h"

namespace tavo::rest {
namespace {

using live::GUIUpdate;
using live::GUIUpdateType;

http::Response jsonText(const records::Json& json) {
  return textResult(db::writeJsonText(json, db::InvalidText::kReplace), "application/json");
}

// The name is checked here for both rename routes; updateActiveProject and updateProject store a
// patch's name without checking it again.
ProjectPatch patchBody(const http::Request& request) {
  auto patch = ProjectPatch::fromJson(jsonBody(request));
  if (patch.name) requireStorableText(*patch.name, "name");
  return patch;
}

}  // namespace

std::string ProjectPatch::toString() const {
  return core::RecordText("ProjectPatch").add("name", name).str();
}

// Other keys in the object are ignored. An empty text is kept as a name and is not treated as
// absent.
ProjectPatch ProjectPatch::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw std::invalid_argument("A project patch must be a JSON object");
  ProjectPatch patch;
  if (auto found = json.find("name"); found != json.end() && !found->is_null()) {
    if (!found->is_string()) throw std::invalid_argument("The project name must be a text");
    patch.name = found->get<std::string>();
  }
  return patch;
}

// Copies only the references, so every collaborator must outlive the resource.
ProjectResource::ProjectResource(Collaborators collaborators) : collaborators_(collaborators) {}

void ProjectResource::registerRoutes(RestApi& api) {
  api.get("/projects", [this](const http::Request&) {
    records::Json list = records::Json::array();
    for (const auto& summary : listProjects()) list.push_back(db::toJson(summary));
    return jsonText(list);
  });
  api.post("/projects/create",
           [this](const http::Request& request) { return jsonResult(createProject(queryText(request, "name"))); });
  api.put("/projects/load", [this](const http::Request& request) {
    loadProject(requiredQueryInt(request, "id"));
    return noContent();
  });
  api.get("/projects/active", [this](const http::Request&) {
    // Written inside the transaction, so that the lists it reads belong to the same state as the project.
    auto json = collaborators_.transactions.inReadOnlyTransaction([&]() -> std::optional<records::Json> {
      // Nothing to show is passed out of the transaction as nullopt and becomes an answer without
      // content instead of an error.
      auto project = getActiveProject();
      if (!project) return std::nullopt;
      return db::toJson(*project);
    });
    return json ? jsonText(*json) : noContent();
  });
  api.put("/projects/active", [this](const http::Request& request) {
    updateActiveProject(patchBody(request));
    return noContent();
  });
  api.put("/projects/{id}", [this](const http::Request& request) {
    auto id = pathInt(request, "id");
    updateProject(id, patchBody(request));
    return noContent();
  });
  api.del("/projects/{id}", [this](const http::Request& request) {
    deleteProject(pathInt(request, "id"));
    return noContent();
  });
}

std::vector<db::ProjectSummary> ProjectResource::listProjects() const {
  return collaborators_.projects.listSummaries();
}

std::int64_t ProjectResource::createProject(const std::optional<std::string>& name) {
  logger_.info("Creating project: %s", core::textOf(name));
  // The stored name is required; an absent one must not become "".
  if (!name) throw BadRequestError("Query parameter name is required");
  requireStorableText(*name, "name");
  // The count is taken in the same transaction as the insert, so it belongs to the state in which
  // the project was stored.
  auto [id, count] = collaborators_.transactions.inTransaction([&] {
    db::ProjectEntity project(*name);
    collaborators_.projects.persistAndFlush(project);
    return std::pair{*project.getId(), collaborators_.projects.count()};
  });
  collaborators_.analytics.captureEvent("project_created", {{"project_count", count}});
  return id;
}

// Called by loadProject with switchMutex_ held. A switcher that fails to disconnect is only
// logged, so cutting is still stopped and its history cleared. An exception from those two steps
// does leave the method and ends the load before the active project changes.
void ProjectResource::closeProject() {
  try {
    collaborators_.switcher.disconnect();
  } catch (const std::exception& error) {
    logger_.error("Failed to disconnect switcher: %s", error.what());
  }
  collaborators_.autoCut.stop();
  collaborators_.autoCut.clearHistory();
}

void ProjectResource::loadProject(std::int64_t id) {
  std::lock_guard lock(switchMutex_);
  // Looked up before anything is closed, so an unknown id leaves the running project undisturbed.
  auto project = collaborators_.projects.findById(id);
  if (!project) throw NotFoundError("Project not found");
  logger_.info("Loading project: %s", project->getName());
  closeProject();
  collaborators_.transactions.inTransaction([&] {
    // Read again as the one writer: a row removed since the look-up above must not become the active project,
    // which would leave the server working on nothing until the next start made a new empty one.
    if (!collaborators_.projects.existsById(id)) throw NotFoundError("Project not found");
    // Uses the project read before closeProject; the mutex keeps the renames of this class from
    // changing it in between.
    collaborators_.activeProject.setActiveProject(*project);
  });
  // Comes after the transaction, so the devices are rebuilt once the new project is the active
  // one.
  collaborators_.devices.reloadDevicesFromDatabase();
  collaborators_.analytics.captureEvent("project_loaded", {{"project_count", collaborators_.projects.count()}});
}

std::optional<db::ProjectEntity> ProjectResource::getActiveProject() {
  return collaborators_.activeProject.getActiveProject();
}

void ProjectResource::updateActiveProject(const ProjectPatch& patch) {
  // std::mutex is not recursive: a method that holds it must not call another one that takes it,
  // such as loadProject or deleteProject.
  std::lock_guard lock(switchMutex_);
  collaborators_.transactions.inTransaction([&] {
    auto project = collaborators_.activeProject.getActiveProject(false, false);
    if (!project) throw NotFoundError("No active project");
    if (patch.name) {
      logger_.info("Renaming project: %s -> %s", project->getName(), *patch.name);
      project->setName(*patch.name);
      collaborators_.projects.save(*project);
    }
    // Runs for a patch without a name as well, so an empty object applies the active project again
    // and still notifies the browsers.
    collaborators_.activeProject.setActiveProject(*project);
  });
  collaborators_.guiUpdates.pushUpdate(GUIUpdate::of(GUIUpdateType::PROJECT_UPDATED));
}

void ProjectResource::updateProject(std::int64_t id, const ProjectPatch& patch) {
  std::lock_guard lock(switchMutex_);
  // The transaction returns whether the renamed project is the active one, so that the
  // notification can be sent after it has ended.
  bool active = collaborators_.transactions.inTransaction([&] {
    auto project = collaborators_.projects.findById(id);
    if (!project) throw NotFoundError("Project not found");
    if (patch.name) {
      logger_.info("Renaming project by id: %s -> %s", project->getName(), *patch.name);
      project->setName(*patch.name);
      collaborators_.projects.save(*project);
    }
    return id == collaborators_.activeProject.getActiveProjectId();
  });
  // Renaming a project that is not active sends no update.
  if (active) collaborators_.guiUpdates.pushUpdate(GUIUpdate::of(GUIUpdateType::PROJECT_UPDATED));
}

void ProjectResource::deleteProject(std::int64_t id) {
  // Waits for a load in progress, which then is the active project and is refused below.
  std::lock_guard lock(switchMutex_);
  // The check for the active project and the removal share one transaction, and the mutex keeps a
  // load from switching projects between them.
  collaborators_.transactions.inTransaction([&] {
    auto active = collaborators_.activeProject.getActiveProject(false, false);
    // With no active project at all, this check passes and any stored project can be deleted.
    if (active && active->getId() == id) throw BadRequestError("Cannot delete the active project");
    bool found = collaborators_.projects.deleteById(id);
    logger_.info("Deleting project: %d", id);
    if (!found) throw NotFoundError("Project not found");
  });
}

}  // namespace tavo::rest
