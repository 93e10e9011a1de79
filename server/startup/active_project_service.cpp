/*
 * Keeps the id of the active project in one atomic and hands it to the repositories with each
 * lookup, so that devices and presets of other projects are not found. At start-up init() works
 * out which saved id applies, falls back to a new project and passes the result to
 * setActiveProject(), the same path a later switch takes. That path updates the atomic and the
 * preferences at once but leaves the switcher to work that runs after the commit.
 */
#include "startup/active_project_service.h"

#include <stdexcept>

#include "devices/errors.h"

namespace tavo::core {
namespace {

// A missing key fails a required tag but passes an excluded one. Two empty maps therefore match
// any preset.
bool matches(const db::PresetEntity::Metadata& metadata, const std::map<std::string, std::string>& required,
             const std::map<std::string, std::string>& excluded) {
  for (const auto& [key, value] : required) {
    auto found = metadata.find(key);
    if (found == metadata.end() || found->second != value) return false;
  }
  for (const auto& [key, value] : excluded) {
    auto found = metadata.find(key);
    if (found != metadata.end() && found->second == value) return false;
  }
  return true;
}

}  // namespace

// The services and repositories are held by reference and must outlive this object. The switcher
// service is not kept here; it goes straight to switcherInitializer_.
ActiveProjectService::ActiveProjectService(db::TransactionManager& transactions, db::ProjectRepository& projects,
                                           db::DeviceRepository& devices, db::PresetRepository& presets,
                                           preferences::PreferencesService& preferences,
                                           switcher::SwitcherService& switcherService, std::string database)
    : transactions_(transactions),
      projects_(projects),
      devices_(devices),
      presets_(presets),
      preferences_(preferences),
      database_(std::move(database)),
      switcherInitializer_(switcherService) {}

// Stops the worker while the members are still alive. An owner may have called close() already, so
// closing twice has to work.
ActiveProjectService::~ActiveProjectService() {
  close();
}

void ActiveProjectService::close() {
  switcherInitializer_.close();
}

std::optional<std::int64_t> ActiveProjectService::activeId() const {
  // Loaded once, so the value tested is the value returned even if another thread switches
  // projects in between.
  auto id = activeProjectId_.load();
  if (id == kNoActiveProject) return std::nullopt;
  return id;
}

void ActiveProjectService::init() {
  transactions_.inTransaction([&] {
    auto recalled = recallActiveProjectId();
    activeProjectId_ = recalled;
    // -1 (never saved) matches no project either.
    if (recalled != kNoActiveProject && !projects_.existsById(recalled)) activeProjectId_ = kNoActiveProject;

    if (auto id = activeId()) {
      // Devices and presets are not fetched: setActiveProject() needs just the id, the name and
      // the switcher settings.
      auto project = projects_.findById(*id, false, false);
      if (!project) throw devices::IllegalStateError("Active project not found");
      // Goes through the full switch even for a recalled project: this saves the choice again, now
      // under this database's name if there is one, and queues the switcher.
      setActiveProject(*project);
      logger_.info("Recalled active project: %s", project->getName().c_str());
    } else {
      logger_.info("No active project found, creating a new one");
      db::ProjectEntity project(kNewProjectName);
      // Must come before setActiveProject(), which refuses a project without an id.
      projects_.persistAndFlush(project);
      setActiveProject(project);
    }
    logger_.info("Active project has been loaded");
  });
}

std::int64_t ActiveProjectService::recallActiveProjectId() {
  if (database_.empty()) return preferences_.recallActiveProjectId();
  // An id saved without a database comes from an older version, which only knew one: taken as this one's.
  auto saved = preferences_.recallSavedActiveProject();
  // With 7 saved last for another database, 7 is passed over here, since the same number could be
  // a different project in this one.
  if (!saved.database || *saved.database == database_) return saved.id;
  logger_.info(
      "Not opening the active project saved last (id %lld): it belongs to the database %s, this server "
      "uses %s",
      static_cast<long long>(saved.id), *saved.database, database_);
  if (auto own = preferences_.recallActiveProjectIdOf(database_)) return *own;
  // Never saved for this database: its newest project rather than a new empty one beside it.
  auto summaries = projects_.listSummaries();
  // With no project stored, the default id matches nothing either, so init() goes on to create
  // one.
  return summaries.empty() ? preferences::PreferencesService::kDefaultActiveProjectId : summaries.front().id;
}

void ActiveProjectService::setActiveProject(const db::ProjectEntity& project) {
  // Checked before joining the caller's transaction, which a failure in it would mark for rollback.
  if (!project.getId()) throw std::invalid_argument("Project must be persisted");
  transactions_.inTransaction([&](db::Transaction& transaction) {
    logger_.info("Setting active project: %s", project.getName().c_str());
    auto id = *project.getId();
    // Visible to other threads before the commit, and not restored if the transaction rolls back;
    // the same holds for the preference saved below.
    activeProjectId_ = id;
    if (database_.empty()) {
      preferences_.saveActiveProjectId(id);
    } else {
      preferences_.saveActiveProjectId(id, database_);
    }

    // A project that names no kind yet gets the simulator.
    auto kind = project.getSwitcherType().value_or(switcher::SwitcherDriver::SIMULATOR);
    // Id, kind and properties are handed over now, so the later work does not read the project
    // again. After a rollback it does not run.
    transaction.afterCommit(switcherInitializer_.afterCommit(id, kind, project.getSwitcherProperties()));
  });
}

std::optional<db::ProjectEntity> ActiveProjectService::getActiveProject() {
  return getActiveProject(true, true);
}

std::optional<db::ProjectEntity> ActiveProjectService::getActiveProject(bool fetchDevices, bool fetchPresets) {
  auto id = activeId();
  if (!id) return std::nullopt;
  // Can still be empty with an active id, when that project is no longer stored.
  return projects_.findById(*id, fetchDevices, fetchPresets);
}

std::optional<db::DeviceEntity> ActiveProjectService::getDeviceInActiveProject(std::int64_t deviceId) {
  auto id = activeId();
  if (!id) return std::nullopt;
  return devices_.findById(deviceId, *id);
}

std::optional<db::DeviceEntity> ActiveProjectService::getDeviceInActiveProjectBySwitcherInput(
    const std::string& switcherInput) {
  auto id = activeId();
  if (!id) return std::nullopt;
  return devices_.findBySwitcherInput(switcherInput, *id);
}

std::optional<db::PresetEntity> ActiveProjectService::getPresetInActiveProject(std::int64_t presetId) {
  auto id = activeId();
  if (!id) return std::nullopt;
  return presets_.findById(presetId, *id);
}

bool ActiveProjectService::deletePresetInActiveProject(std::int64_t presetId) {
  auto id = activeId();
  if (!id) return false;
  return presets_.deleteById(presetId, *id);
}

std::vector<db::PresetEntity> ActiveProjectService::searchPresetsInActiveProject(
    const std::map<std::string, std::string>& required, const std::map<std::string, std::string>& excluded) {
  // One transaction spans loading the project and filtering its presets.
  return transactions_.inReadOnlyTransaction([&] {
    std::vector<db::PresetEntity> found;
    auto project = getActiveProject(false, true);
    if (!project) return found;
    for (auto& preset : project->getPresets()) {
      // The project is local to this call, so its presets can be moved out instead of copied.
      if (matches(preset.getMetadata(), required, excluded)) found.push_back(std::move(preset));
    }
    return found;
  });
}

// False means the timeout passed with switcher work still pending, which includes work waiting for
// a commit.
bool ActiveProjectService::awaitSwitcherInitialization(std::chrono::nanoseconds timeout) {
  return switcherInitializer_.awaitIdle(timeout);
}

}  // namespace tavo::core
