/*
 * Saves an entity by comparing it with a snapshot of its row: the name length is checked first,
 * then differing columns are collected and stored, and last the snapshot is replaced.
 */
#include "db/stored_row.h"

#include <algorithm>

#include "db/storage_error.h"

namespace tavo::db {
namespace {

constexpr std::size_t kMaxNameCharacters = 255;

std::size_t countCharacters(const std::string& text) {
  // Every UTF-8 character has exactly one byte that is not a continuation byte.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void requireStorableName(const std::string& table, const std::string& name) {
  // Counts characters, not bytes: 200 two-byte letters take 400 bytes yet pass as 200.
  auto characters = countCharacters(name);
  if (characters > kMaxNameCharacters) {
    throw StorageError("Value too long for " + table + ".name: " + std::to_string(characters) +
                           " characters, at most " + std::to_string(kMaxNameCharacters),
                       StorageError::kOther);
  }
}

// The pointer refers into `stored` and dangles once that snapshot is replaced.
const SqlValue* storedValue(const std::optional<StoredRow>& stored, std::string_view column) {
  if (!stored) return nullptr;
  for (const auto& value : stored->columns) {
    if (value.column == column) return &value.value;
  }
  return nullptr;
}

bool storeChanges(EntityStore& entities, UserModifiableEntity& entity, const EntityTable& table,
                  std::optional<StoredRow>& stored, const std::vector<ColumnValue>& columns) {
  requireStorableName(table.table, entity.getName());
  std::vector<ColumnValue> changed;
  if (entity.getId() && stored) {
    for (const auto& column : columns) {
      const auto* before = storedValue(stored, column.column);
      // A column missing from the snapshot counts as changed.
      if (!before || !(*before == column.value)) changed.push_back(column);
    }
    // The name is not among `changed`, so a rename alone still reaches the store, with an empty
    // list.
    if (changed.empty() && entity.getName() == stored->name) return false;
  } else {
    changed = columns;
  }
  entities.store(entity, table, changed);
  // Keeps all columns, not just the changed ones, for the next comparison; if the store throws,
  // the old snapshot stays.
  stored = StoredRow{entity.getName(), columns};
  return true;
}

}  // namespace tavo::db
