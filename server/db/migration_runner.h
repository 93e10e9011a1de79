#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging.h"
#include "db/sqlite.h"

namespace tavo::db {

// One numbered schema change as it ships with the server.
struct Migration {
  int version = 0;
  std::string_view description;
  std::string_view sql;  // statements ended by ';'; lines beginning with "//" are comments
};

// The scripts of server/db/migration, compiled in, in ascending version order.
const std::vector<Migration>& shippedMigrations();

// What one migrate() call did.
struct MigrationReport {
  int versionBefore = 0;  // 0: no history table
  int versionAfter = 0;
  bool baselined = false;
  int applied = 0;
  bool operator==(const MigrationReport&) const = default;
};

// Brings a database to the newest schema by running the numbered scripts it has not yet run, each in a
// transaction of its own together with its row in the history table. Database::open runs it once at start;
// tests run it up to a version to build older databases.
class MigrationRunner {
 public:
  static constexpr std::string_view kHistoryTable = "schema_history";

  // Throws std::invalid_argument unless the versions are positive and strictly ascending.
  explicit MigrationRunner(std::vector<Migration> migrations = shippedMigrations());

  int latestVersion() const;
  const std::vector<Migration>& migrations() const { return migrations_; }

  // What a database holds, judged by the history table and the tables the scripts create.
  enum class Contents {
    none,         // no schema object at all and no other program's mark: a new database
    server,       // the history (recorded scripts, or none yet and nothing else), or every table of the first
                  // script with at least its columns, without history: one of ours from before the history,
                  // baselined at version 1
    lostHistory,  // tables of later scripts than the first but no history: which scripts ran cannot be told
    foreign,      // anything else: another program's database, which no script may touch
  };

  // Highest version recorded in the history table; 0 when the database has none.
  static int currentVersion(Connection& connection);
  // Reads only, so that a file can be judged before anything may write to it.
  Contents contents(Connection& connection) const;
  // Why a database is refused, to follow "The database ..." or "The database file <file> ...": for a foreign one
  // or one that lost its history, what it holds and what makes it so; empty for one of ours.
  std::string refusal(Connection& connection) const;

  // Refuses, without changing anything, a foreign database (StorageError kNotADatabase), one that lost its
  // history (kCorrupt), a database whose schema is newer than the newest script or whose recorded scripts differ
  // from the shipped ones (StorageError kOther).
  void check(Connection& connection) const;

  // Applies every pending script up to `targetVersion` (default: all). A database without history that holds
  // every table of the first script and none of a later one is recorded at version 1 (its baseline) without
  // running script 1. Scripts
  // applied before a failing one stay applied; the failure is thrown as StorageError naming the script.
  MigrationReport migrate(Connection& connection, std::optional<int> targetVersion = std::nullopt) const;

 private:
  struct TableColumns {
    std::string table;
    std::vector<std::string> columns;
  };
  struct ScriptTables {
    std::vector<std::string> first;          // the tables the first script leaves, in name order
    std::vector<TableColumns> firstColumns;  // their columns as the first script makes them
    std::vector<std::string> later;          // the tables any later script makes, also those a still later one drops
  };

  void apply(Connection& connection, const Migration& migration) const;
  // Runs the scripts once, on a scratch database in memory.
  const ScriptTables& scriptTables() const;

  std::vector<Migration> migrations_;
  mutable std::optional<ScriptTables> scriptTables_;  // filled at first use: a runner serves one thread
  core::Logger logger_{"tavo.db"};
};

// The checksum recorded for a script: FNV-1a 64 of its text without carriage returns, as 16 hex digits.
std::string migrationChecksum(std::string_view sql);

// The script with its "//" comment lines blanked, ready for the engine.
std::string withoutComments(std::string_view sql);

}  // namespace tavo::db
