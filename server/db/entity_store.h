#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/local_date_time.h"
#include "db/sequence_allocator.h"
#include "db/sqlite.h"
#include "db/transaction_manager.h"
#include "db/user_modifiable_entity.h"

namespace tavo::db {

// One value for one column: NULL, an integer (bool as 0/1), a double, text (JSON documents too), bytes, or a
// local date-time in its stored form.
class SqlValue {
 public:
  SqlValue(std::nullopt_t) : value_(nullptr) {}
  SqlValue(std::nullptr_t) : value_(nullptr) {}
  template <std::integral T>
  SqlValue(T value) : value_(static_cast<std::int64_t>(value)) {}
  SqlValue(double value) : value_(value) {}
  SqlValue(std::string value) : value_(std::move(value)) {}
  SqlValue(std::string_view value) : value_(std::string(value)) {}
  SqlValue(const char* value) : value_(std::string(value)) {}
  SqlValue(Bytes value) : value_(std::move(value)) {}
  SqlValue(LocalDateTime value) : value_(formatLocalDateTime(value)) {}
  template <typename T>
  SqlValue(const std::optional<T>& value) : SqlValue(value ? SqlValue(*value) : SqlValue(nullptr)) {}

  void bindTo(Statement& statement, int index) const;
  bool operator==(const SqlValue&) const = default;

 private:
  std::variant<std::nullptr_t, std::int64_t, double, std::string, Bytes> value_;
};

// A column of a repository's table and the value to write into it.
struct ColumnValue {
  std::string column;
  SqlValue value;
  bool operator==(const ColumnValue&) const = default;
};

// A table of stored objects and the sequence its ids come from. Both names are checked to be plain identifiers,
// since they become part of SQL text.
struct EntityTable {
  EntityTable(std::string table, std::string sequence);
  std::string table;
  std::string sequence;
  bool operator==(const EntityTable&) const = default;
};

// The generic writes the repositories build on: store, delete, delete all. Each runs in the caller's
// transaction (TransactionRequiredError without one) and begins none of its own. Column names come from the
// repositories' code; every value is bound.
class EntityStore {
 public:
  EntityStore(TransactionManager& transactions, SequenceAllocator& sequences, LocalClock clock = localNow);

  // Inserts an entity without id (new id from the table's sequence, created = updated = now) or writes the row
  // of one with an id (updated = now). `columns` are the table's columns beyond id, name, created and updated.
  // Writing the row of an id that the table no longer holds throws StorageError.
  void store(UserModifiableEntity& entity, const EntityTable& table, const std::vector<ColumnValue>& columns);

  // For rows without the base fields (face identities): inserts with a new id and returns it.
  std::int64_t insertRow(const EntityTable& table, const std::vector<ColumnValue>& columns);
  // Writes `columns` of the row `id`; false when there is no such row.
  bool updateRow(const EntityTable& table, std::int64_t id, const std::vector<ColumnValue>& columns);

  bool deleteById(const EntityTable& table, std::int64_t id);
  // Deletes only when both the row's id and its project_id match.
  bool deleteByIdInProject(const EntityTable& table, std::int64_t id, std::int64_t projectId);
  // One bulk statement, no cascade; returns the number of rows deleted.
  std::int64_t deleteAll(const EntityTable& table);
  // Deletes the rows whose `column` equals `value`; returns their number.
  std::int64_t deleteWhere(const EntityTable& table, const ColumnValue& condition);

  // The caller's transaction and its connection, for the repositories' own queries.
  Transaction& transaction() const { return transactions_.requireCurrent(); }
  TransactionManager& transactions() const { return transactions_; }
  LocalDateTime now() const { return clock_(); }

  // "id, name, created, updated": the columns readBase() expects, in that order.
  static constexpr std::string_view kBaseColumns = "id, name, created, updated";
  // Fills the base fields of `entity` from the four columns starting at `firstColumn` of the current row.
  static void readBase(UserModifiableEntity& entity, const Statement& row, int firstColumn = 0);
  // A stored date-time column; StorageError when its text is not a date-time.
  static LocalDateTime readDateTime(const Statement& row, int column);

 private:
  void insert(Transaction& transaction, const EntityTable& table, std::vector<ColumnValue> columns);
  std::int64_t update(Transaction& transaction, const EntityTable& table, std::int64_t id,
                      const std::vector<ColumnValue>& columns);

  TransactionManager& transactions_;
  SequenceAllocator& sequences_;
  LocalClock clock_;
};

}  // namespace tavo::db
