#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/entity_store.h"

namespace tavo::db {

// What a row held when it was last read or written. The repositories compare against it when they save, so
// that a row nobody changed is not written again and keeps its `updated` time.
struct StoredRow {
  std::string name;
  std::vector<ColumnValue> columns;
  bool operator==(const StoredRow&) const = default;
};

// Stores `entity` in the caller's transaction: a new one as a whole row; a stored one with only the name and
// the `columns` that differ from `stored`, or not at all when nothing differs. Afterwards `stored` describes
// the row. Returns whether a statement ran. A name longer than the column's 255 characters is refused with
// StorageError, as the schema declares.
bool storeChanges(EntityStore& entities, UserModifiableEntity& entity, const EntityTable& table,
                  std::optional<StoredRow>& stored, const std::vector<ColumnValue>& columns);

// StorageError when `name` is longer than the 255 characters of `table`'s name column, as the schema declares.
void requireStorableName(const std::string& table, const std::string& name);

// The value a snapshot holds for `column`, or nullptr.
const SqlValue* storedValue(const std::optional<StoredRow>& stored, std::string_view column);

}  // namespace tavo::db
