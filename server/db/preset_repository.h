#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "db/entity_store.h"
#include "db/preset_converters.h"
#include "db/preset_entity.h"

namespace tavo::db {

// Finds, stores and deletes stored presets. Every lookup of one preset is scoped to a project: both the preset's
// id and its project's id must match, so a preset of another project is never found or deleted. Shared by all
// threads; keeps no state of its own besides its two converters.
class PresetRepository {
 public:
  explicit PresetRepository(EntityStore& entities) : entities_(entities) {}

  // In the caller's transaction or a read-only one of its own; the preset is complete and outlives it.
  std::optional<PresetEntity> findById(std::int64_t id, std::int64_t projectId) const;
  // In the caller's transaction or one of its own. True when a row was deleted.
  bool deleteById(std::int64_t id, std::int64_t projectId);
  // Every preset of every project, in no particular order.
  std::vector<PresetEntity> listAll() const;
  // The presets of one project, in no particular order.
  std::vector<PresetEntity> listByProject(std::int64_t projectId) const;

  // The writes run in the caller's transaction (TransactionRequiredError without one).
  // Inserts a new preset or writes what changed; a preset needs its project's id. A stored command list or tag
  // map that did not read is left in the row until the preset is given a new one.
  void save(PresetEntity& preset);
  // Every preset of every project, in one statement; returns their number.
  std::int64_t deleteAll();

  // For the project's joined query: the columns `row` holds from `firstColumn` on, in kColumns order.
  static constexpr std::string_view kColumns = "id, name, created, updated, commands, project_id, preview, meta";
  static constexpr int kColumnCount = 8;
  PresetEntity read(const Statement& row, int firstColumn = 0) const;

 private:
  std::vector<PresetEntity> query(std::string_view condition, std::optional<std::int64_t> projectId) const;

  EntityStore& entities_;
  CommandListJsonConverter commandConverter_;
  StringMapJsonConverter metadataConverter_;
};

}  // namespace tavo::db
