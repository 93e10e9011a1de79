#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/device_entity.h"
#include "db/entity_store.h"
#include "db/preset_entity.h"
#include "db/preset_repository.h"

namespace tavo::db {

// Finds, stores and deletes stored devices. Every lookup is scoped to a project: both the device's id (or
// switcher input) and its project's id must match. Deleting a device also deletes the presets of its project
// that no remaining device can act on. Used by the active-project service and the device registry.
class DeviceRepository {
 public:
  DeviceRepository(EntityStore& entities, PresetRepository& presets) : entities_(entities), presets_(presets) {}

  // Each in the caller's transaction or one of its own.
  std::optional<DeviceEntity> findById(std::int64_t id, std::int64_t projectId) const;
  // Text compared exactly; an absent input finds nothing, and a device never saved (input absent) is found by no
  // text. With several matches the first row the database yields.
  std::optional<DeviceEntity> findBySwitcherInput(const std::optional<std::string>& switcherInput,
                                                  std::int64_t projectId) const;
  bool existsById(std::int64_t id, std::int64_t projectId) const;
  // Deletes the device of that project and the presets it leaves orphaned; returns their ids in reading order,
  // empty (and nothing changed) when the project holds no such device. A fixed number of statements.
  std::vector<std::int64_t> deleteByIdDeletingOrphanedPresets(std::int64_t deviceId, std::int64_t projectId);
  // True when the preset names at least one device and none of them remains.
  static bool shouldDeletePreset(const PresetEntity& preset,
                                 const std::unordered_set<std::int64_t>& remainingDeviceIds);
  // The devices of one project, in no particular order.
  std::vector<DeviceEntity> listByProject(std::int64_t projectId) const;

  // The writes run in the caller's transaction (TransactionRequiredError without one).
  // Inserts a new device or writes what changed; a device needs its project's id.
  void save(DeviceEntity& device);
  // Every device of every project, in one statement; the presets must be gone first.
  std::int64_t deleteAll();

  // For the project's joined query: the columns `row` holds from `firstColumn` on, in kColumns order.
  static constexpr std::string_view kColumns = "id, name, created, updated, project_id, switcherinput, components";
  static constexpr int kColumnCount = 7;
  static DeviceEntity read(const Statement& row, int firstColumn = 0);

 private:
  std::optional<DeviceEntity> findOne(std::string_view condition, const SqlValue& value, std::int64_t projectId) const;

  EntityStore& entities_;
  PresetRepository& presets_;
};

}  // namespace tavo::db
