#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "db/device_repository.h"
#include "db/entity_store.h"
#include "db/preset_repository.h"
#include "db/project_entity.h"

namespace tavo::db {

// Finds, lists, stores and deletes stored projects, with the devices and presets they own. Used by the
// active-project service, the project endpoints, the switcher service and automatic cutting. Shared by all
// threads; keeps no state of its own.
class ProjectRepository {
 public:
  ProjectRepository(EntityStore& entities, DeviceRepository& devices, PresetRepository& presets)
      : entities_(entities), devices_(devices), presets_(presets) {}

  // Reads run in the caller's transaction or a read-only one of their own.
  // The project with the lists the flags ask for, each list read by one query of its own; a list not asked for
  // is read on first access.
  std::optional<ProjectEntity> findById(std::int64_t id, bool withDevices, bool withPresets) const;
  // The project with both lists read on first access.
  std::optional<ProjectEntity> findById(std::int64_t id) const;
  bool existsById(std::int64_t id) const;
  // Every project with its number of devices, most recently written first; loads no device or preset.
  std::vector<ProjectSummary> listSummaries() const;
  std::int64_t count() const;

  // In the caller's transaction or one of its own: every preset, then every device, then every project.
  // Returns the number of projects.
  std::int64_t deleteAllCascade();

  // The writes below run in the caller's transaction (TransactionRequiredError without one).
  // Stores a new project at once with the devices and presets in its lists; the ids are set afterwards.
  void persistAndFlush(ProjectEntity& project);
  // Writes what changed in the project's row, stores the devices and presets of the lists it has read (new
  // ones inserted, changed ones written) and deletes those taken out of them. A row that did not change is not
  // written and keeps its `updated`.
  void save(ProjectEntity& project);
  // Deletes the project's presets, its devices and then the project; false when there is no such project.
  bool deleteById(std::int64_t id);
  // Every project row in one statement, without cascading: fails while devices or presets refer to one.
  std::int64_t deleteAll();

  // The rows of `connection` that hold what storing `project` as a new row writes, apart from id and times.
  static std::int64_t countRowsLike(Connection& connection, const ProjectEntity& project);

 private:
  std::optional<ProjectEntity> findProject(std::int64_t id, bool withDevices, bool withPresets) const;
  void watchUnloadedLists(ProjectEntity& project) const;
  template <typename Entity, typename Repository>
  void saveChildren(ProjectEntity::Children<Entity>& children, std::int64_t projectId, Repository& repository,
                    const EntityTable& table);

  EntityStore& entities_;
  DeviceRepository& devices_;
  PresetRepository& presets_;
};

}  // namespace tavo::db
