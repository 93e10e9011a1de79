#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/logging.h"
#include "db/device_repository.h"
#include "db/preset_repository.h"
#include "db/project_repository.h"
#include "db/transaction_manager.h"
#include "preferences/preferences_service.h"
#include "startup/active_project_initializer.h"
#include "startup/switcher_initialization_tracker.h"
#include "startup/switcher_initializer.h"
#include "switcher/switcher_service.h"

namespace tavo::core {

// The one place that knows which stored project the server works on. It remembers the choice in the
// preferences, loads or creates the project at start-up, switches projects on request and scopes every lookup
// of a device or preset to the active project. Used by start-up, the device store, presets, automatic cutting
// and the REST interface, from any thread.
//
// The project itself is never cached: each getActiveProject reads it again. A project change initialises the
// switcher only once its transaction has committed, on a worker of its own (see SwitcherInitializer).
class ActiveProjectService final : public ActiveProjectInitializer, public SwitcherInitializationTracker {
 public:
  // getActiveProjectId while no project is active.
  static constexpr std::int64_t kNoActiveProject = std::numeric_limits<std::int64_t>::min();
  static constexpr const char* kNewProjectName = db::ProjectEntity::kNewProjectName;

  // `database` names the database (its file's absolute path) in the saved choice, so that servers on other data
  // folders of the same user keep theirs; empty saves the id alone, as older versions did.
  ActiveProjectService(db::TransactionManager& transactions, db::ProjectRepository& projects,
                       db::DeviceRepository& devices, db::PresetRepository& presets,
                       preferences::PreferencesService& preferences, switcher::SwitcherService& switcherService,
                       std::string database = {});
  ~ActiveProjectService() override;

  // ActiveProjectInitializer
  // Recalls the saved project, or creates "Unnamed project" when there is none or it is gone. An id saved by a
  // server on another database is passed over (said at INFO) for this database's own, or else its newest project.
  // Throws
  // devices::IllegalStateError "Active project not found" when the project vanishes while it is loaded.
  void init() override;

  // Makes the stored project active at once and initialises its switcher after the commit. Throws
  // std::invalid_argument "Project must be persisted" for a project without id.
  void setActiveProject(const db::ProjectEntity& project);

  // One atomic read: kNoActiveProject before init.
  std::int64_t getActiveProjectId() const { return activeProjectId_.load(); }

  // Each in the caller's transaction or one of its own; none, false or empty while no project is active, and
  // for ids of other projects.
  std::optional<db::ProjectEntity> getActiveProject();
  std::optional<db::ProjectEntity> getActiveProject(bool fetchDevices, bool fetchPresets);
  std::optional<db::DeviceEntity> getDeviceInActiveProject(std::int64_t deviceId);
  std::optional<db::DeviceEntity> getDeviceInActiveProjectBySwitcherInput(const std::string& switcherInput);
  std::optional<db::PresetEntity> getPresetInActiveProject(std::int64_t presetId);
  bool deletePresetInActiveProject(std::int64_t presetId);
  // The presets whose tags hold every required key with its value and none of the excluded values, in loading
  // order. Texts compare exactly.
  std::vector<db::PresetEntity> searchPresetsInActiveProject(const std::map<std::string, std::string>& required,
                                                             const std::map<std::string, std::string>& excluded);

  // SwitcherInitializationTracker
  bool awaitSwitcherInitialization(std::chrono::nanoseconds timeout) override;

  // Stops the switcher worker; committed changes after this no longer reach the switcher.
  void close();

 private:
  std::optional<std::int64_t> activeId() const;
  // The saved id that belongs to this database; in init's transaction.
  std::int64_t recallActiveProjectId();

  db::TransactionManager& transactions_;
  db::ProjectRepository& projects_;
  db::DeviceRepository& devices_;
  db::PresetRepository& presets_;
  preferences::PreferencesService& preferences_;
  const std::string database_;
  SwitcherInitializer switcherInitializer_;
  std::atomic<std::int64_t> activeProjectId_{kNoActiveProject};
  Logger logger_{"tavo.core"};
};

}  // namespace tavo::core
