#include "db/migration_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "db/local_date_time.h"
#include "db/storage_error.h"

namespace tavo::db {
namespace {

constexpr std::string_view kBaselineDescription = "<< baseline >>";

bool hasTable(Connection& connection, std::string_view name) {
  return connection
             .queryValue<std::int64_t>("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?", name)
             .value_or(0) > 0;
}

struct SchemaObject {
  std::string type;  // "table" or "view"
  std::string name;
};

// The tables and views of a database, the engine's own aside, in name order.
std::vector<SchemaObject> schemaObjects(Connection& connection) {
  std::vector<SchemaObject> objects;
  auto rows = connection.prepare(
      "SELECT type, name FROM sqlite_schema WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
      " ORDER BY name");
  while (rows.step()) objects.push_back({rows.get<std::string>(0), rows.get<std::string>(1)});
  return objects;
}

// The engine takes table names without regard to case.
bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::vector<std::string> missingTables(const std::vector<SchemaObject>& objects,
                                       const std::vector<std::string>& wanted) {
  std::vector<std::string> missing;
  for (const auto& table : wanted) {
    bool held = std::ranges::any_of(
        objects, [&](const SchemaObject& object) { return object.type == "table" && sameName(object.name, table); });
    if (!held) missing.push_back(table);
  }
  return missing;
}

// "a, b and 3 more": a file of another program may hold any number of names of any length.
std::string nameList(const std::vector<std::string>& names) {
  constexpr std::size_t kShownNames = 10;
  constexpr std::size_t kShownCharacters = 64;
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kShownNames; ++i) {
    if (i > 0) text += ", ";
    text += names[i].size() > kShownCharacters ? names[i].substr(0, kShownCharacters) + "..." : names[i];
  }
  if (names.size() > kShownNames) text += " and " + std::to_string(names.size() - kShownNames) + " more";
  return text;
}

std::string kindList(std::string_view kind, const std::vector<std::string>& names) {
  return "the " + std::string(kind) + (names.size() == 1 ? " " : "s ") + nameList(names);
}

void createHistoryTable(Connection& connection) {
  connection.executeScript(
      "CREATE TABLE schema_history ("
      " version INTEGER NOT NULL PRIMARY KEY,"
      " description TEXT NOT NULL,"
      " kind TEXT NOT NULL,"
      " checksum TEXT NOT NULL,"
      " applied_at TEXT NOT NULL,"
      " duration_ms INTEGER NOT NULL)");
}

void record(Connection& connection, int version, std::string_view description, std::string_view kind,
            std::string_view checksum, std::int64_t durationMs) {
  connection.execute(
      "INSERT INTO schema_history (version, description, kind, checksum, applied_at, duration_ms)"
      " VALUES (?, ?, ?, ?, ?, ?)",
      version, description, kind, checksum, formatLocalDateTime(localNow()), durationMs);
}

// Runs `work` in one immediate transaction, rolling it back when it throws.
template <typename Work>
void inTransaction(Connection& connection, Work&& work) {
  connection.executeScript("BEGIN IMMEDIATE");
  try {
    work();
    connection.executeScript("COMMIT");
  } catch (...) {
    if (connection.inTransaction()) connection.executeScript("ROLLBACK");
    throw;
  }
}

// Scripts run with foreign keys off (a table rebuild drops a referenced table for a moment); every script must
// still leave all references intact, which is checked before it commits.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(Connection& connection)
      : connection_(connection), wasOn_(connection.queryValue<bool>("PRAGMA foreign_keys").value_or(false)) {
    connection_.executeScript("PRAGMA foreign_keys = OFF");
  }
  ~ForeignKeysOff() {
    if (wasOn_) connection_.executeScript("PRAGMA foreign_keys = ON");
  }

 private:
  Connection& connection_;
  bool wasOn_;
};

std::string scriptName(const Migration& migration) {
  return "V" + std::to_string(migration.version) + "__" + std::string(migration.description);
}

}  // namespace

std::string migrationChecksum(std::string_view sql) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : sql) {
    if (c == '\r') continue;
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string withoutComments(std::string_view sql) {
  std::string result;
  result.reserve(sql.size());
  std::size_t start = 0;
  while (start < sql.size()) {
    auto end = sql.find('\n', start);
    if (end == std::string_view::npos) end = sql.size();
    auto line = sql.substr(start, end - start);
    auto first = line.find_first_not_of(" \t");
    bool comment = first != std::string_view::npos && line.substr(first, 2) == "//";
    if (!comment) result.append(line);
    if (end < sql.size()) result.push_back('\n');
    start = end + 1;
  }
  return result;
}

MigrationRunner::MigrationRunner(std::vector<Migration> migrations) : migrations_(std::move(migrations)) {
  int previous = 0;
  for (const auto& migration : migrations_) {
    if (migration.version <= previous) {
      throw std::invalid_argument("Migration versions must be positive and ascending: " + scriptName(migration));
    }
    previous = migration.version;
  }
}

int MigrationRunner::latestVersion() const {
  return migrations_.empty() ? 0 : migrations_.back().version;
}

std::vector<std::string> MigrationRunner::firstTables() const {
  if (migrations_.empty()) return {};
  auto scratch = Connection::openInMemory();
  scratch.executeScript(withoutComments(migrations_.front().sql));
  std::vector<std::string> tables;
  for (auto& object : schemaObjects(scratch)) {
    if (object.type == "table") tables.push_back(std::move(object.name));
  }
  return tables;
}

MigrationRunner::Contents MigrationRunner::contents(Connection& connection) const {
  if (hasTable(connection, kHistoryTable)) return Contents::server;
  auto objects = schemaObjects(connection);
  if (objects.empty()) return Contents::none;
  // Every database of ours holds the first script's tables; one that lost its history is baselined from them.
  return missingTables(objects, firstTables()).empty() ? Contents::server : Contents::foreign;
}

std::string MigrationRunner::foreignContents(Connection& connection) const {
  auto objects = schemaObjects(connection);
  std::vector<std::string> tables;
  std::vector<std::string> views;
  for (const auto& object : objects) (object.type == "table" ? tables : views).push_back(object.name);
  std::string text = "it holds ";
  if (!tables.empty()) text += kindList("table", tables);
  if (!tables.empty() && !views.empty()) text += " and ";
  if (!views.empty()) text += kindList("view", views);
  return text + " but not the server's " + nameList(missingTables(objects, firstTables()));
}

int MigrationRunner::currentVersion(Connection& connection) {
  if (!hasTable(connection, kHistoryTable)) return 0;
  return connection.queryValue<int>("SELECT coalesce(max(version), 0) FROM schema_history").value_or(0);
}

void MigrationRunner::check(Connection& connection) const {
  if (contents(connection) == Contents::foreign) {
    throw StorageError("The database is not this server's: " + foreignContents(connection),
                       StorageError::kNotADatabase);
  }
  int current = currentVersion(connection);
  if (current > latestVersion()) {
    throw StorageError("The database schema is at version " + std::to_string(current) +
                           ", newer than the newest this server knows (" + std::to_string(latestVersion()) +
                           "); use the newer server that wrote it",
                       StorageError::kOther);
  }
  if (current == 0) return;
  auto rows = connection.prepare("SELECT version, checksum FROM schema_history WHERE kind = 'SQL' ORDER BY version");
  while (rows.step()) {
    int version = rows.get<int>(0);
    auto recorded = rows.get<std::string>(1);
    for (const auto& migration : migrations_) {
      if (migration.version != version) continue;
      auto shipped = migrationChecksum(migration.sql);
      if (recorded != shipped) {
        throw StorageError("Migration " + scriptName(migration) + " recorded in the database (checksum " + recorded +
                               ") differs from the one this server ships (" + shipped + ")",
                           StorageError::kOther);
      }
    }
  }
}

MigrationReport MigrationRunner::migrate(Connection& connection, std::optional<int> targetVersion) const {
  check(connection);
  int target = targetVersion.value_or(latestVersion());
  MigrationReport report;
  report.versionBefore = currentVersion(connection);
  int current = report.versionBefore;

  if (!hasTable(connection, kHistoryTable)) {
    inTransaction(connection, [&] {
      bool baseline = contents(connection) == Contents::server;
      createHistoryTable(connection);
      if (baseline && !migrations_.empty()) {
        const auto& first = migrations_.front();
        record(connection, first.version, kBaselineDescription, "BASELINE", migrationChecksum(first.sql), 0);
        current = first.version;
        report.baselined = true;
      }
    });
    if (report.baselined) {
      logger_.info("Database without schema history holds tables: recorded as baseline version %d", current);
    }
  }

  ForeignKeysOff foreignKeysOff(connection);
  for (const auto& migration : migrations_) {
    if (migration.version <= current || migration.version > target) continue;
    apply(connection, migration);
    current = migration.version;
    ++report.applied;
  }
  report.versionAfter = current;
  if (report.applied > 0) {
    logger_.info("Successfully applied %d migration(s), schema now at version %d", report.applied, current);
  } else {
    logger_.info("Database schema is up to date at version %d", current);
  }
  return report;
}

void MigrationRunner::apply(Connection& connection, const Migration& migration) const {
  logger_.info("Migrating schema to version %d - %s", migration.version, std::string(migration.description).c_str());
  auto started = std::chrono::steady_clock::now();
  try {
    inTransaction(connection, [&] {
      connection.executeScript(withoutComments(migration.sql));
      auto broken = connection.prepare("PRAGMA foreign_key_check");
      if (broken.step()) {
        throw StorageError("FOREIGN KEY constraint failed in table " + broken.get<std::string>(0),
                           StorageError::kOther);
      }
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      record(connection, migration.version, migration.description, "SQL", migrationChecksum(migration.sql),
             elapsed.count());
    });
  } catch (const StorageError& error) {
    throw StorageError("Migration " + scriptName(migration) + " failed: " + error.message(), error.code(),
                       error.sqliteCode());
  }
}

}  // namespace tavo::db
