#include "db/migration_runner.h"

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

bool MigrationRunner::holdsAnyTable(Connection& connection) {
  return connection
             .queryValue<std::int64_t>(
                 "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")
             .value_or(0) > 0;
}

int MigrationRunner::currentVersion(Connection& connection) {
  if (!hasTable(connection, kHistoryTable)) return 0;
  return connection.queryValue<int>("SELECT coalesce(max(version), 0) FROM schema_history").value_or(0);
}

void MigrationRunner::check(Connection& connection) const {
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
      bool baseline = holdsAnyTable(connection);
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
