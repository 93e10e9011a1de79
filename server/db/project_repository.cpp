/*
 * Reads and writes whole projects: the project row itself and, through the two child repositories,
 * its device and preset rows. findProject fills the lists it is asked for and gives the others a
 * loader that runs on first access. save writes the project row, then the children in each list
 * that was read, and deletes the rows of children no longer there, going by the ids noted at the
 * last read or save. The loaders hold a pointer to this repository, so it has to outlive projects
 * with an unread list.
 */
#include "db/project_repository.h"

#include <algorithm>
#include <stdexcept>

#include "db/storage_error.h"

namespace tavo::db {
namespace {

const EntityTable kProjectTable{"project", "project_seq"};
const EntityTable kDeviceTable{"device", "device_seq"};
const EntityTable kPresetTable{"preset", "preset_seq"};

// Reading goes by position: the base columns are 0 to 3, the switcher's 4 and 5, the
// automatic-cutting ones 6 to 18, and a joined child starts at 19. A new column therefore also
// means changing the count, the offsets in the read functions and the list in columnsOf.
constexpr std::string_view kProjectColumns =
    "id, name, created, updated, switchertype, switcherprops, autocut_style, autocut_stage, autocut_pres, "
    "autocut_pip, autocut_spkr, autocut_aud, autocut_keep_spkr, autocut_keep_pres, autocut_preset_delay, "
    "autocut_locked_time, autocut_stage_policy, autocut_disable_on_manual_cut, "
    "autocut_wait_for_head_tracking_readiness";
constexpr int kProjectColumnCount = 19;

// "a, b" with prefix "p." gives "p.a, p.b".
std::string qualified(std::string_view columns, std::string_view prefix) {
  std::string result(prefix);
  for (char c : columns) {
    result += c;
    // A space is taken as the start of the next name, so the lists need one space after each
    // comma: "a,b" would give "p.a,b" and leave b without its table. The prefix is needed because
    // the joined tables share names such as id and name.
    if (c == ' ') result += prefix;
  }
  return result;
}

// Gives the values in the form they are stored in. The same function fills the remembered row on
// load and the new values on save, so an untouched project compares as equal. The name is left out
// because StoredRow carries it separately.
std::vector<ColumnValue> columnsOf(const ProjectEntity& project) {
  const auto& autoCut = project.getAutoCut();
  std::optional<std::string> switcherType;
  // The switcher type is stored by name but the style and the stage policy by number, so
  // reordering those two enumerations would change what existing rows mean.
  if (project.getSwitcherType()) switcherType = std::string(records::enumName(*project.getSwitcherType()));
  return {{"switchertype", switcherType},
          {"switcherprops", project.getSwitcherProperties()},
          {"autocut_style", static_cast<int>(autoCut.getStyle())},
          {"autocut_stage", autoCut.isStageEnabled()},
          {"autocut_pres", autoCut.isPresentationEnabled()},
          {"autocut_pip", autoCut.isPipEnabled()},
          {"autocut_spkr", autoCut.isSpeakerEnabled()},
          {"autocut_aud", autoCut.isAudienceEnabled()},
          {"autocut_keep_spkr", autoCut.isKeepSpeaker()},
          {"autocut_keep_pres", autoCut.isKeepPresentation()},
          {"autocut_preset_delay", autoCut.getPresetDelay()},
          {"autocut_locked_time", autoCut.getLockedTime()},
          {"autocut_stage_policy", static_cast<int>(autoCut.getStageSchedulingPolicy())},
          {"autocut_disable_on_manual_cut", autoCut.isDisableOnManualCut()},
          {"autocut_wait_for_head_tracking_readiness", autoCut.isWaitForHeadTrackingReadiness()}};
}

// An ordinal the enumeration does not have fails the load rather than reading as some other constant.
template <typename Enum, std::size_t N>
Enum fromOrdinal(const std::array<Enum, N>& constants, std::int64_t ordinal, std::int64_t projectId,
                 std::string_view column) {
  // The check is made on the signed value before the cast, so a negative number cannot turn into a
  // huge index. With three constants, 0 to 2 pass while -1 and 3 throw.
  if (ordinal < 0 || ordinal >= static_cast<std::int64_t>(N)) {
    throw StorageError("Project " + std::to_string(projectId) + " holds " + std::to_string(ordinal) + " in " +
                           std::string(column) + ", which is no " + std::string(records::EnumNames<Enum>::kTypeName),
                       StorageError::kOther);
  }
  // Saving writes the constant's own numeric value, so the array must list the constants in that
  // order, starting from 0, for a load to return what was saved.
  return constants[static_cast<std::size_t>(ordinal)];
}

AutoCutDBO readAutoCut(const Statement& row, int first, std::int64_t projectId) {
  AutoCutDBO autoCut;
  autoCut.setStyle(fromOrdinal(kAutoCutStyles, row.get<std::int64_t>(first), projectId, "autocut_style"));
  autoCut.setStageEnabled(row.get<bool>(first + 1));
  autoCut.setPresentationEnabled(row.get<bool>(first + 2));
  autoCut.setPipEnabled(row.get<bool>(first + 3));
  autoCut.setSpeakerEnabled(row.get<bool>(first + 4));
  autoCut.setAudienceEnabled(row.get<bool>(first + 5));
  autoCut.setKeepSpeaker(row.get<bool>(first + 6));
  autoCut.setKeepPresentation(row.get<bool>(first + 7));
  autoCut.setPresetDelay(row.get<std::int64_t>(first + 8));
  autoCut.setLockedTime(row.get<double>(first + 9));
  autoCut.setStageSchedulingPolicy(fromOrdinal(kAutoCutStageSchedulingPolicies, row.get<std::int64_t>(first + 10),
                                               projectId, "autocut_stage_policy"));
  autoCut.setDisableOnManualCut(row.get<bool>(first + 11));
  autoCut.setWaitForHeadTrackingReadiness(row.get<bool>(first + 12));
  return autoCut;
}

ProjectEntity readProject(const Statement& row) {
  ProjectEntity project;
  EntityStore::readBase(project, row);
  auto id = *project.getId();
  // NULL leaves the project without a switcher type, whereas a name that the enumeration does not
  // have fails the whole load.
  if (auto typeName = row.get<std::optional<std::string>>(4)) {
    auto type = records::enumFromName<SwitcherType>(*typeName);
    if (!type) {
      throw StorageError("Project " + std::to_string(id) + " holds the unknown switcher type \"" + *typeName + "\"",
                         StorageError::kOther);
    }
    project.setSwitcherType(type);
  }
  project.setSwitcherProperties(row.get<std::optional<std::string>>(5));
  project.setAutoCut(readAutoCut(row, 6, id));
  return project;
}

}  // namespace

std::optional<ProjectEntity> ProjectRepository::findProject(std::int64_t id, bool withDevices, bool withPresets) const {
  auto& transaction = entities_.transaction();
  std::string sql = "SELECT " + qualified(kProjectColumns, "p.");
  // At most one child table is joined. When both lists are wanted the devices take the join and
  // the presets follow in a query of their own.
  if (withDevices) {
    sql += ", " + qualified(DeviceRepository::kColumns, "d.") +
           " FROM project p LEFT JOIN device d ON d.project_id = p.id";
  } else if (withPresets) {
    sql += ", " + qualified(PresetRepository::kColumns, "r.") +
           " FROM project p LEFT JOIN preset r ON r.project_id = p.id";
  } else {
    sql += " FROM project p";
  }
  auto row = transaction.connection().prepare(sql + " WHERE p.id = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;

  auto project = readProject(row);
  // Taken from the project just read, this is what a later save compares with to find out what
  // changed.
  project.stored_ = StoredRow{project.getName(), columnsOf(project)};
  project.devices_.loaded = withDevices;
  project.presets_.loaded = withPresets && !withDevices;
  // The statement already stands on its first row, so each row is handled before the next step.
  // The project's own columns repeat in every joined row and are read just once, above.
  do {
    // The outer join gives one row with a NULL child for a project without children.
    if (row.isNull(kProjectColumnCount)) continue;
    if (withDevices) {
      project.devices_.list.push_back(DeviceRepository::read(row, kProjectColumnCount));
    } else if (withPresets) {
      project.presets_.list.push_back(presets_.read(row, kProjectColumnCount));
    }
  } while (row.step());

  // With 4 devices and 10 presets a double join would return 40 rows, while the two queries return
  // 14 between them.
  if (withDevices && withPresets) {
    // Its own query: joining both lists at once would multiply the devices by the presets.
    project.presets_.list = presets_.listByProject(id);
    project.presets_.loaded = true;
  }
  // Done after both lists are filled. For a list that was not loaded this adds nothing, and its
  // ids are noted when it is first read.
  for (const auto& device : project.devices_.list) project.devices_.storedIds.push_back(*device.getId());
  for (const auto& preset : project.presets_.list) project.presets_.storedIds.push_back(*preset.getId());
  watchUnloadedLists(project);
  return project;
}

void ProjectRepository::watchUnloadedLists(ProjectEntity& project) const {
  auto id = *project.getId();
  // The id is captured by value, because the project is returned to the caller and a reference to
  // this object could outlive it.
  if (!project.devices_.loaded) project.devices_.load = [this, id] { return devices_.listByProject(id); };
  if (!project.presets_.loaded) project.presets_.load = [this, id] { return presets_.listByProject(id); };
}

std::optional<ProjectEntity> ProjectRepository::findById(std::int64_t id, bool withDevices, bool withPresets) const {
  return entities_.transactions().inReadOnlyTransaction([&] { return findProject(id, withDevices, withPresets); });
}

std::optional<ProjectEntity> ProjectRepository::findById(std::int64_t id) const {
  return findById(id, false, false);
}

bool ProjectRepository::existsById(std::int64_t id) const {
  return entities_.transactions().inReadOnlyTransaction([&](Transaction& transaction) {
    return transaction.connection()
               .queryValue<std::int64_t>("SELECT count(*) FROM project WHERE id = ?", id)
               .value_or(0) >= 1;
  });
}

std::vector<ProjectSummary> ProjectRepository::listSummaries() const {
  return entities_.transactions().inReadOnlyTransaction([&](Transaction& transaction) {
    // count(d.id) skips the NULL that the outer join gives for a project without devices, so such
    // a project shows 0 where count(*) would say 1. The most recently updated project comes first.
    auto row = transaction.connection().prepare(
        "SELECT p.id, p.name, p.created, p.updated, count(d.id) FROM project p"
        " LEFT JOIN device d ON d.project_id = p.id"
        " GROUP BY p.id, p.name, p.created, p.updated ORDER BY p.updated DESC");
    std::vector<ProjectSummary> summaries;
    while (row.step()) {
      summaries.push_back({row.get<std::int64_t>(0), row.get<std::string>(1), EntityStore::readDateTime(row, 2),
                           EntityStore::readDateTime(row, 3), row.get<std::int64_t>(4)});
    }
    return summaries;
  });
}

std::int64_t ProjectRepository::count() const {
  return entities_.transactions().inReadOnlyTransaction([&](Transaction& transaction) {
    return transaction.connection().queryValue<std::int64_t>("SELECT count(*) FROM project").value_or(0);
  });
}

// Clears the children before the projects they belong to, all in one transaction. The result
// counts the projects only, not the presets and devices that went with them.
std::int64_t ProjectRepository::deleteAllCascade() {
  return entities_.transactions().inTransaction([&] {
    presets_.deleteAll();
    devices_.deleteAll();
    return deleteAll();
  });
}

void ProjectRepository::persistAndFlush(ProjectEntity& project) {
  // An id marks a project as stored, so this keeps a call meant to insert from changing an
  // existing row.
  if (project.getId())
    throw std::invalid_argument("Project " + std::to_string(*project.getId()) + " is already stored");
  save(project);
}

template <typename Entity, typename Repository>
void ProjectRepository::saveChildren(ProjectEntity::Children<Entity>& children, std::int64_t projectId,
                                     Repository& repository, const EntityTable& table) {
  // A list that was never read has nothing to write, and must not look emptied.
  if (!children.loaded) return;
  std::vector<std::int64_t> ids;
  for (auto& child : children.list) {
    // Children added before the project was first saved carry no project id yet, and
    // PresetRepository::save refuses a preset without one.
    child.setProjectId(projectId);
    repository.save(child);
    // Read after the save, since a new child gets its id there.
    ids.push_back(*child.getId());
  }
  // If the noted ids are 1, 2 and 3 and the list now holds 1, 3 and a new child saved as 4, only 2
  // is deleted. The noted ids then become 1, 3 and 4, so the next save starts from what is now
  // stored.
  for (auto stored : children.storedIds) {
    if (std::find(ids.begin(), ids.end(), stored) == ids.end()) entities_.deleteByIdInProject(table, stored, projectId);
  }
  children.storedIds = std::move(ids);
}

void ProjectRepository::save(ProjectEntity& project) {
  // Asks for the caller's transaction before anything is written; the result itself is not needed.
  entities_.transaction();
  // The project row goes first because a new project gets its id here, and both calls below
  // dereference it.
  storeChanges(entities_, project, kProjectTable, project.stored_, columnsOf(project));
  saveChildren(project.devices_, *project.getId(), devices_, kDeviceTable);
  saveChildren(project.presets_, *project.getId(), presets_, kPresetTable);
}

bool ProjectRepository::deleteById(std::int64_t id) {
  auto& connection = entities_.transaction().connection();
  // An unknown id returns before any delete runs. Otherwise the children go before the project
  // row, so none is left pointing at a project that is gone.
  if (!existsById(id)) return false;
  connection.execute("DELETE FROM preset WHERE project_id = ?", id);
  connection.execute("DELETE FROM device WHERE project_id = ?", id);
  return entities_.deleteById(kProjectTable, id);
}

std::int64_t ProjectRepository::deleteAll() {
  return entities_.deleteAll(kProjectTable);
}

std::int64_t ProjectRepository::countRowsLike(Connection& connection, const ProjectEntity& project) {
  auto columns = columnsOf(project);
  // The id and both timestamps take no part, so the count covers every row with the same name and
  // settings, whichever project it belongs to.
  columns.insert(columns.begin(), {"name", project.getName()});
  std::string sql = "SELECT count(*) FROM project WHERE TRUE";
  // IS, so that NULL matches NULL.
  for (const auto& column : columns) sql += " AND " + column.column + " IS ?";
  auto row = connection.prepare(sql);
  // Placeholders count from 1 and follow the order in which the conditions were added above, so
  // both loops must walk the same list.
  for (std::size_t i = 0; i < columns.size(); ++i) columns[i].value.bindTo(row, static_cast<int>(i + 1));
  // A count without grouping always yields exactly one row, so there is no empty result to handle.
  row.step();
  return row.get<std::int64_t>(0);
}

}  // namespace tavo::db
