/*
 * Maps rows of the device table to DeviceEntity objects and back, and deletes a device together
 * with the presets that can no longer act on anything. The queries that load devices select
 * kColumns, whose fixed order lets read pick fields by offset. Both read and save build their
 * column lists with columnsOf, read to remember the stored state and save to hand storeChanges the
 * current one beside it.
 */
#include "db/device_repository.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tavo::db {
namespace {

const EntityTable kDeviceTable{"device", "device_seq"};

// The columns that belong to devices alone. The id, name and both times are left out because
// EntityStore::store writes them itself and throws if they are passed in.
std::vector<ColumnValue> columnsOf(const DeviceEntity& device) {
  return {{"project_id", device.getProjectId()},
          {"switcherinput", device.getSwitcherInput()},
          {"components", device.getComponents()}};
}

}  // namespace

DeviceEntity DeviceRepository::read(const Statement& row, int firstColumn) {
  DeviceEntity device;
  EntityStore::readBase(device, row, firstColumn);
  // The base columns take offsets 0 to 3, so the device's own start at 4; with firstColumn 7,
  // project_id comes from column 11.
  device.projectId_ = row.get<std::int64_t>(firstColumn + 4);
  device.switcherInput_ = row.get<std::optional<std::string>>(firstColumn + 5);
  device.components_ = row.get<std::optional<std::string>>(firstColumn + 6);
  // Must come last: columnsOf reads the fields set above, and a state taken earlier would lack
  // them, so an untouched device would seem changed when saved.
  device.stored_ = StoredRow{device.getName(), columnsOf(device)};
  return device;
}

// The condition becomes part of the SQL text as a bare column name, so it must be a constant from
// the code, as with both callers; the value and project id are bound.
std::optional<DeviceEntity> DeviceRepository::findOne(std::string_view condition, const SqlValue& value,
                                                      std::int64_t projectId) const {
  return entities_.transactions().inReadOnlyTransaction([&](Transaction& transaction) -> std::optional<DeviceEntity> {
    auto row = transaction.connection().prepare("SELECT " + std::string(kColumns) + " FROM device WHERE " +
                                                std::string(condition) + " = ? AND project_id = ? LIMIT 1");
    value.bindTo(row, 1);
    row.bind(2, projectId);
    if (!row.step()) return std::nullopt;
    return read(row);
  });
}

std::optional<DeviceEntity> DeviceRepository::findById(std::int64_t id, std::int64_t projectId) const {
  return findOne("id", id, projectId);
}

std::optional<DeviceEntity> DeviceRepository::findBySwitcherInput(const std::optional<std::string>& switcherInput,
                                                                  std::int64_t projectId) const {
  // "= NULL" matches no row, so an absent input finds nothing without a query of its own.
  if (!switcherInput) return std::nullopt;
  return findOne("switcherinput", *switcherInput, projectId);
}

bool DeviceRepository::existsById(std::int64_t id, std::int64_t projectId) const {
  return entities_.transactions().inReadOnlyTransaction([&](Transaction& transaction) {
    return transaction.connection()
               .queryValue<std::int64_t>("SELECT count(*) FROM device WHERE id = ? AND project_id = ?", id, projectId)
               .value_or(0) >= 1;
  });
}

std::vector<DeviceEntity> DeviceRepository::listByProject(std::int64_t projectId) const {
  return entities_.transactions().inReadOnlyTransaction([&](Transaction& transaction) {
    auto row =
        transaction.connection().prepare("SELECT " + std::string(kColumns) + " FROM device WHERE project_id = ?");
    row.bind(1, projectId);
    std::vector<DeviceEntity> devices;
    while (row.step()) devices.push_back(read(row));
    return devices;
  });
}

// One command for a remaining device settles the answer. With commands for devices 1 and 2 and
// only 2 remaining, 1 sets namesDevice and 2 returns false; with neither remaining the result is
// true. A preset without device ids ends with false.
bool DeviceRepository::shouldDeletePreset(const PresetEntity& preset,
                                          const std::unordered_set<std::int64_t>& remainingDeviceIds) {
  bool namesDevice = false;
  for (const auto& command : preset.getCommands()) {
    auto deviceId = referencedDeviceId(command);
    if (!deviceId) continue;
    if (remainingDeviceIds.contains(*deviceId)) return false;
    namesDevice = true;
  }
  return namesDevice;
}

std::vector<std::int64_t> DeviceRepository::deleteByIdDeletingOrphanedPresets(std::int64_t deviceId,
                                                                              std::int64_t projectId) {
  return entities_.transactions().inTransaction([&](Transaction& transaction) {
    std::vector<std::int64_t> deleted;
    if (!existsById(deviceId, projectId)) return deleted;

    // The device is still in the table here, so the query leaves it out by id; otherwise it would
    // count as remaining and keep its own presets alive.
    std::unordered_set<std::int64_t> remaining;
    auto ids = transaction.connection().prepare("SELECT id FROM device WHERE project_id = ? AND id <> ?");
    ids.bindAll(projectId, deviceId);
    while (ids.step()) remaining.insert(ids.get<std::int64_t>(0));

    for (const auto& preset : presets_.listByProject(projectId)) {
      if (shouldDeletePreset(preset, remaining)) deleted.push_back(*preset.getId());
    }
    if (!deleted.empty()) {
      // All ids bound as one JSON array, so the statement count does not grow with the presets.
      transaction.connection().execute(
          "DELETE FROM preset WHERE project_id = ? AND id IN (SELECT value FROM json_each(?))", projectId,
          nlohmann::json(deleted).dump());
    }
    entities_.deleteByIdInProject(kDeviceTable, deviceId, projectId);
    return deleted;
  });
}

// The project id is checked before anything is written, so a refused device stays as it was.
void DeviceRepository::save(DeviceEntity& device) {
  if (!device.projectId_) throw std::invalid_argument("A device can only be stored in a project");
  storeChanges(entities_, device, kDeviceTable, device.stored_, columnsOf(device));
}

std::int64_t DeviceRepository::deleteAll() {
  return entities_.deleteAll(kDeviceTable);
}

}  // namespace tavo::db
