/*
 * Writes, updates and deletes table rows for the repositories. Table and column names become part
 * of the SQL text and are checked as identifiers first, while values are bound as parameters. For
 * an entity, store chooses between insert and update by whether it has an id, and copies the new
 * id and times into it only after the write has succeeded. The row methods do the same work for
 * tables without a name and times.
 */
#include "db/entity_store.h"

#include <stdexcept>

#include "db/storage_error.h"

namespace tavo::db {
namespace {

// SQL parameters can stand for values but not for names, so names have to be joined into the text
// and pass this check before that.
void requireIdentifier(std::string_view name) {
  if (!isSqlIdentifier(name)) throw std::invalid_argument("Not a table or column name: " + std::string(name));
}

}  // namespace

// The visit picks the bind overload for the type the value holds. Parameters are numbered from 1.
void SqlValue::bindTo(Statement& statement, int index) const {
  std::visit([&](const auto& value) { statement.bind(index, value); }, value_);
}

EntityTable::EntityTable(std::string table, std::string sequence)
    : table(std::move(table)), sequence(std::move(sequence)) {
  // Needs this->, as the plain name means the constructor parameter, which has already been moved
  // from.
  requireIdentifier(this->table);
  requireIdentifier(this->sequence);
}

EntityStore::EntityStore(TransactionManager& transactions, SequenceAllocator& sequences, LocalClock clock)
    : transactions_(transactions), sequences_(sequences), clock_(std::move(clock)) {
  // Caught here, since calling an empty std::function would otherwise throw only at the first
  // store.
  if (!clock_) throw std::invalid_argument("An entity store needs a clock");
}

// Names and placeholders grow in step: columns id and name give "(id, name) VALUES (?, ?)", and
// the values are then bound in the same order.
void EntityStore::insert(Transaction& transaction, const EntityTable& table, std::vector<ColumnValue> columns) {
  std::string names;
  std::string parameters;
  for (const auto& column : columns) {
    requireIdentifier(column.column);
    names += (names.empty() ? "" : ", ") + column.column;
    parameters += parameters.empty() ? "?" : ", ?";
  }
  auto statement =
      transaction.connection().prepare("INSERT INTO " + table.table + " (" + names + ") VALUES (" + parameters + ")");
  for (std::size_t i = 0; i < columns.size(); ++i) columns[i].value.bindTo(statement, static_cast<int>(i + 1));
  statement.run();
}

// Returns the number of rows changed, 0 if the id is unknown. With columns name and updated, they
// bind as parameters 1 and 2 and the id as 3.
std::int64_t EntityStore::update(Transaction& transaction, const EntityTable& table, std::int64_t id,
                                 const std::vector<ColumnValue>& columns) {
  if (columns.empty()) throw std::invalid_argument("An update needs at least one column");
  std::string assignments;
  for (const auto& column : columns) {
    requireIdentifier(column.column);
    assignments += (assignments.empty() ? "" : ", ") + column.column + " = ?";
  }
  auto statement = transaction.connection().prepare("UPDATE " + table.table + " SET " + assignments + " WHERE id = ?");
  int index = 0;
  for (const auto& column : columns) column.value.bindTo(statement, ++index);
  statement.bind(++index, id);
  return statement.run();
}

void EntityStore::store(UserModifiableEntity& entity, const EntityTable& table,
                        const std::vector<ColumnValue>& columns) {
  // These four are added below; a caller's copy would put the same column into the statement
  // twice.
  for (const auto& column : columns) {
    if (column.column == "id" || column.column == "name" || column.column == "created" || column.column == "updated") {
      throw std::invalid_argument("Column " + column.column + " is written by the store itself");
    }
  }
  auto& transaction = this->transaction();
  // Read once, so a new row has exactly the same created and updated time.
  auto now = clock_();
  if (!entity.id_) {
    auto id = sequences_.nextId(transaction, table.sequence);
    std::vector<ColumnValue> row = {{"id", id}, {"name", entity.name_}, {"created", now}, {"updated", now}};
    row.insert(row.end(), columns.begin(), columns.end());
    insert(transaction, table, std::move(row));
    // Only once the row is written: a failed insert leaves the entity new.
    entity.id_ = id;
    entity.created_ = now;
    entity.updated_ = now;
    return;
  }
  std::vector<ColumnValue> row = {{"name", entity.name_}, {"updated", now}};
  row.insert(row.end(), columns.begin(), columns.end());
  // The entity has an id but its row is gone, for example deleted since it was loaded. This is an
  // error, not a reason to insert it again.
  if (update(transaction, table, *entity.id_, row) == 0) {
    throw StorageError(table.table + " " + std::to_string(*entity.id_) + " no longer exists", StorageError::kOther);
  }
  entity.updated_ = now;
}

std::int64_t EntityStore::insertRow(const EntityTable& table, const std::vector<ColumnValue>& columns) {
  auto& transaction = this->transaction();
  auto id = sequences_.nextId(transaction, table.sequence);
  std::vector<ColumnValue> row = {{"id", id}};
  row.insert(row.end(), columns.begin(), columns.end());
  insert(transaction, table, std::move(row));
  return id;
}

// Unlike store, reports a missing row by returning false.
bool EntityStore::updateRow(const EntityTable& table, std::int64_t id, const std::vector<ColumnValue>& columns) {
  return update(transaction(), table, id, columns) > 0;
}

bool EntityStore::deleteById(const EntityTable& table, std::int64_t id) {
  return transaction().connection().execute("DELETE FROM " + table.table + " WHERE id = ?", id) > 0;
}

// Both ids must match, so a row of another project stays and the result is false.
bool EntityStore::deleteByIdInProject(const EntityTable& table, std::int64_t id, std::int64_t projectId) {
  return transaction().connection().execute("DELETE FROM " + table.table + " WHERE id = ? AND project_id = ?", id,
                                            projectId) > 0;
}

std::int64_t EntityStore::deleteAll(const EntityTable& table) {
  return transaction().connection().execute("DELETE FROM " + table.table);
}

// A null value deletes nothing, because "= NULL" is true for no row.
std::int64_t EntityStore::deleteWhere(const EntityTable& table, const ColumnValue& condition) {
  requireIdentifier(condition.column);
  auto statement =
      transaction().connection().prepare("DELETE FROM " + table.table + " WHERE " + condition.column + " = ?");
  condition.value.bindTo(statement, 1);
  return statement.run();
}

// Text that does not parse is an error that quotes it, so a damaged row is not loaded with a
// made-up time.
LocalDateTime EntityStore::readDateTime(const Statement& row, int column) {
  auto text = row.get<std::string>(column);
  auto time = parseLocalDateTime(text);
  if (!time) throw StorageError("Stored date-time cannot be read: \"" + text + "\"", StorageError::kOther);
  return *time;
}

// Expects id, name, created and updated side by side in this order from firstColumn on; queries
// must select them that way.
void EntityStore::readBase(UserModifiableEntity& entity, const Statement& row, int firstColumn) {
  entity.id_ = row.get<std::int64_t>(firstColumn);
  entity.name_ = row.get<std::string>(firstColumn + 1);
  entity.created_ = readDateTime(row, firstColumn + 2);
  entity.updated_ = readDateTime(row, firstColumn + 3);
}

}  // namespace tavo::db
