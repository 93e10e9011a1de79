/*
 * Brings a database to the schema version the program ships and refuses files that are not its
 * own. check first classifies the file through contents, then compares its recorded version and
 * checksums with the shipped scripts. migrate calls check, creates schema_history if it is absent,
 * and runs the outstanding scripts in ascending order, one transaction each. The history table is
 * the shared state: its highest version decides what still has to run. To recognise a file without
 * history, the runner executes its own scripts in memory and compares the resulting tables and
 * columns.
 */
#include "db/migration_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "db/local_date_time.h"
#include "db/storage_error.h"

namespace tavo::db {
namespace {

// Description of the history row that stands in for the first script when its tables were already
// there.
constexpr std::string_view kBaselineDescription = "<< baseline >>";

// The engine takes table names without regard to case.
bool hasTable(Connection& connection, std::string_view name) {
  return connection
             .queryValue<std::int64_t>(
                 "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE", name)
             .value_or(0) > 0;
}

struct SchemaObject {
  std::string type;  // "table" or "view"
  std::string name;
};

// The tables and views of a database, the engine's own among them (statistics, sequences), in name order.
std::vector<SchemaObject> schemaObjects(Connection& connection) {
  std::vector<SchemaObject> objects;
  auto rows = connection.prepare("SELECT type, name FROM sqlite_schema WHERE type IN ('table', 'view') ORDER BY name");
  while (rows.step()) objects.push_back({rows.get<std::string>(0), rows.get<std::string>(1)});
  return objects;
}

// Schema objects of any kind, indexes and triggers too.
std::int64_t objectCount(Connection& connection) {
  return connection.queryValue<std::int64_t>("SELECT count(*) FROM sqlite_schema").value_or(0);
}

// Schema objects of any kind that do not belong to the table `table`.
std::int64_t objectsBesides(Connection& connection, std::string_view table) {
  // An index or trigger carries the name of its table in tbl_name, so those on the given table are
  // not counted either.
  return connection
      .queryValue<std::int64_t>("SELECT count(*) FROM sqlite_schema WHERE tbl_name <> ? COLLATE NOCASE", table)
      .value_or(0);
}

// The numbers a program may set to know its files by; no script of ours sets them.
struct Marks {
  // Zero is SQLite's default for both numbers, so any other value means that some program set it.
  std::int64_t applicationId = 0;
  std::int64_t userVersion = 0;

  bool any() const { return applicationId != 0 || userVersion != 0; }
  std::string text() const {
    std::string text;
    if (applicationId != 0) text = "application_id " + std::to_string(applicationId);
    if (userVersion != 0) text += (text.empty() ? "" : ", ") + ("user_version " + std::to_string(userVersion));
    return text;
  }
};

Marks marksOf(Connection& connection) {
  return {connection.queryValue<std::int64_t>("PRAGMA application_id").value_or(0),
          connection.queryValue<std::int64_t>("PRAGMA user_version").value_or(0)};
}

// Folds ASCII letters only, as NOCASE does in the queries, and so does not depend on the locale.
bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// A view of the wanted name does not count: the scripts' tables have to be real tables.
bool holdsTable(const std::vector<SchemaObject>& objects, std::string_view table) {
  return std::ranges::any_of(
      objects, [&](const SchemaObject& object) { return object.type == "table" && sameName(object.name, table); });
}

// The result keeps the order of `wanted`, which is also the order in which messages name the
// tables.
std::vector<std::string> missingTables(const std::vector<SchemaObject>& objects,
                                       const std::vector<std::string>& wanted) {
  std::vector<std::string> missing;
  for (const auto& table : wanted) {
    if (!holdsTable(objects, table)) missing.push_back(table);
  }
  return missing;
}

std::vector<std::string> heldTables(const std::vector<SchemaObject>& objects, const std::vector<std::string>& wanted) {
  std::vector<std::string> held;
  for (const auto& table : wanted) {
    if (holdsTable(objects, table)) held.push_back(table);
  }
  return held;
}

// Has to agree with createHistoryTable: a name listed here but absent there would make the
// server's own files look foreign.
constexpr std::string_view kHistoryColumns[] = {"version",  "description", "kind",
                                                "checksum", "applied_at",  "duration_ms"};

std::vector<std::string> columnsOf(Connection& connection, std::string_view table) {
  std::vector<std::string> columns;
  auto rows = connection.prepare("SELECT name FROM pragma_table_info(?)");
  rows.bind(1, table);
  while (rows.step()) columns.push_back(rows.get<std::string>(0));
  return columns;
}

// The columns of `wanted` that a table lacks, in name order: another program's table of the same name lacks some.
template <typename Names>
std::vector<std::string> missingColumns(Connection& connection, std::string_view table, const Names& wanted) {
  auto columns = columnsOf(connection, table);
  std::vector<std::string> missing;
  for (const auto& name : wanted) {
    if (std::ranges::none_of(columns, [&](const std::string& column) { return sameName(column, name); })) {
      missing.emplace_back(name);
    }
  }
  // Sorting makes the message independent of the order in which the columns were declared.
  std::ranges::sort(missing);
  return missing;
}

std::vector<std::string> missingHistoryColumns(Connection& connection) {
  return missingColumns(connection, MigrationRunner::kHistoryTable, kHistoryColumns);
}

// "face_ids without temporary" for each first table that lacks columns the first script gives it: a table of
// another program that only shares its name. Columns beyond them are tolerated.
template <typename Tables>
std::vector<std::string> lackingColumns(Connection& connection, const Tables& tables) {
  std::vector<std::string> lacking;
  // Compares with the columns as the first script left them, so a file that never ran later
  // scripts is not blamed for lacking what those add.
  for (const auto& [table, columns] : tables.firstColumns) {
    auto missing = missingColumns(connection, table, columns);
    if (missing.empty()) continue;
    std::string text = table + " without ";
    for (std::size_t i = 0; i < missing.size(); ++i) text += (i == 0 ? "" : ", ") + missing[i];
    lacking.push_back(std::move(text));
  }
  return lacking;
}

// Fails if the table is absent, so hasTable has to be asked first, as contents does.
std::int64_t historyRows(Connection& connection) {
  return connection.queryValue<std::int64_t>("SELECT count(*) FROM schema_history").value_or(0);
}

// "a, b and 3 more": a file of another program may hold any number of names of any length.
std::string nameList(const std::vector<std::string>& names) {
  // With 12 names, ten are shown, followed by " and 2 more". A name over 64 bytes is cut there and
  // gets "...".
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

// Gives "the table a" or "the tables a, b". The list must not be empty, or the phrase would end
// after the kind.
std::string kindList(std::string_view kind, const std::vector<std::string>& names) {
  return "the " + std::string(kind) + (names.size() == 1 ? " " : "s ") + nameList(names);
}

// "the tables a, b and the view v", or "no table or view".
std::string holdings(const std::vector<SchemaObject>& objects) {
  std::vector<std::string> tables;
  std::vector<std::string> views;
  for (const auto& object : objects) (object.type == "table" ? tables : views).push_back(object.name);
  if (tables.empty() && views.empty()) return "no table or view";
  std::string text;
  if (!tables.empty()) text += kindList("table", tables);
  if (!tables.empty() && !views.empty()) text += " and ";
  if (!views.empty()) text += kindList("view", views);
  return text;
}

// Without IF NOT EXISTS, an existing table makes this fail, so migrate looks for it first. The
// primary key refuses a second row for the same version.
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

// Must run in the same transaction as the work it records, so that a row exists exactly when that
// work was committed. The time is the server's local time in the sortable stored form.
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
  // IMMEDIATE takes the write lock at once, so a busy database fails here, before any work, and no
  // other connection can write between the work's reads and its writes.
  connection.executeScript("BEGIN IMMEDIATE");
  try {
    work();
    connection.executeScript("COMMIT");
  } catch (...) {
    // SQLite ends the transaction itself after some errors. A ROLLBACK would then fail, and its
    // exception would replace the one that tells the cause.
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
    // A connection that had enforcement off from the start keeps it off.
    if (wasOn_) connection_.executeScript("PRAGMA foreign_keys = ON");
  }

 private:
  Connection& connection_;
  bool wasOn_;
};

// Version 3 with the description "add_index" gives "V3__add_index".
std::string scriptName(const Migration& migration) {
  return "V" + std::to_string(migration.version) + "__" + std::string(migration.description);
}

}  // namespace

// Folds the script into 64 bits byte by byte, xor first and then a multiplication that wraps
// around. Callers pass the script with its comment lines, so editing a comment also changes the
// checksum, and check then refuses databases that recorded the old one.
std::string migrationChecksum(std::string_view sql) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : sql) {
    // Skipping carriage returns gives a script the same checksum whether its lines end in CR LF or
    // LF.
    if (c == '\r') continue;
    // The cast keeps a byte above 127 from being sign-extended where char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  // Sixteen hexadecimal digits, padded with zeros, and the terminator.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Drops lines whose first characters after spaces and tabs are "//". Such a mark further along a
// line stays. The newline of a dropped line is kept, so "a\n// b\nc" becomes "a\n\nc" and the line
// count does not change.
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
  // Starting from 0 refuses version 0 as well, which currentVersion and latestVersion use for "no
  // migration". Ascending order is what migrate and latestVersion rely on.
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

// Learns which tables the scripts create by running them in a scratch database, which spares a
// second, hand-kept list. The result is kept, so the scripts run there once per runner at most.
// `first` and `firstColumns` describe the state after the first script; `later` gathers table
// names that turn up after it.
const MigrationRunner::ScriptTables& MigrationRunner::scriptTables() const {
  if (scriptTables_) return *scriptTables_;
  auto& tables = scriptTables_.emplace();
  auto scratch = Connection::openInMemory();
  for (std::size_t i = 0; i < migrations_.size(); ++i) {
    try {
      scratch.executeScript(withoutComments(migrations_[i].sql));
    } catch (const StorageError&) {
      break;  // a runner of tests may carry a failing script: the tables up to it
    }
    // Listed anew after each script, so a table that one later script creates and another drops
    // still gets into `later`.
    for (auto& object : schemaObjects(scratch)) {
      if (object.type != "table") continue;
      if (i == 0) {
        // The name is copied and used for the column query here, before the next line moves it
        // away.
        tables.firstColumns.push_back({object.name, columnsOf(scratch, object.name)});
        tables.first.push_back(std::move(object.name));
      } else if (std::ranges::find(tables.first, object.name) == tables.first.end() &&
                 std::ranges::find(tables.later, object.name) == tables.later.end()) {
        tables.later.push_back(std::move(object.name));
      }
    }
  }
  // `later` grows script by script and needs sorting; `first` already comes in name order from the
  // query.
  std::ranges::sort(tables.later);
  return tables;
}

// Goes from the strongest evidence to the weakest. A history table decides by itself, through its
// columns, then its rows, then what else the file holds. Without one, a file with no schema
// objects and no marks is new, and anything else is judged by the tables and columns of the
// scripts.
MigrationRunner::Contents MigrationRunner::contents(Connection& connection) const {
  auto marks = marksOf(connection);
  if (hasTable(connection, kHistoryTable)) {
    // Columns come before rows: a foreign table that shares the name is refused whatever it holds.
    if (!missingHistoryColumns(connection).empty()) return Contents::foreign;
    if (historyRows(connection) > 0) return Contents::server;
    // An empty history is what a first start cut short leaves before its first script committed: nothing else.
    return objectsBesides(connection, kHistoryTable) == 0 && !marks.any() ? Contents::server : Contents::foreign;
  }
  if (objectCount(connection) == 0 && !marks.any()) return Contents::none;
  auto objects = schemaObjects(connection);
  const auto& tables = scriptTables();
  // Every database of ours holds the first script's tables; one that lost its history is baselined from them,
  // unless later scripts ran too: which of them did cannot be told.
  if (!missingTables(objects, tables.first).empty()) return Contents::foreign;
  // Matching names are not enough, since another program may use the same ones.
  if (!lackingColumns(connection, tables).empty()) return Contents::foreign;
  // A table from a later script shows that more than the first one ran. Baselining at the first
  // version would run those scripts a second time.
  return heldTables(objects, tables.later).empty() ? Contents::server : Contents::lostHistory;
}

// Returns an empty text for a file that may be used. Otherwise the text is a predicate without a
// subject, which check puts after "The database ".
std::string MigrationRunner::refusal(Connection& connection) const {
  auto contents = this->contents(connection);
  if (contents == Contents::none || contents == Contents::server) return {};
  auto objects = schemaObjects(connection);
  if (contents == Contents::lostHistory) {
    return "has lost its migration history: it holds " + kindList("table", heldTables(objects, scriptTables().later)) +
           " of later migrations than the first but no " + std::string(kHistoryTable) +
           ", so which migrations it has run cannot be told";
  }
  std::string text = "is not this server's database: it holds " + holdings(objects);
  if (hasTable(connection, kHistoryTable)) {
    auto missing = missingHistoryColumns(connection);
    // Reached with a history table present: either its columns are right but it has no rows beside
    // other objects or marks, or some columns are missing.
    text += missing.empty()
                ? ", with no migration recorded in its " + std::string(kHistoryTable)
                : ", and its " + std::string(kHistoryTable) + " lacks the server's columns " + nameList(missing);
  } else if (auto missing = missingTables(objects, scriptTables().first); !missing.empty()) {
    // A file with marks but no tables skips this part, and the marks continue the sentence: "it
    // holds no table or view but carries another program's marks (user_version 5)".
    if (!objects.empty()) text += " but not the server's " + nameList(missing);
  } else {
    // With no history table and no first table missing, lacking columns are the one cause left for
    // calling the file foreign.
    auto lacking = lackingColumns(connection, scriptTables());
    text += " but not with the server's columns: ";
    for (std::size_t i = 0; i < lacking.size(); ++i) text += (i == 0 ? "" : "; ") + lacking[i];
  }
  if (auto marks = marksOf(connection); marks.any()) {
    text +=
        (objects.empty() ? " but" : ", and") + std::string(" carries another program's marks (") + marks.text() + ")";
  }
  return text;
}

int MigrationRunner::currentVersion(Connection& connection) {
  if (!hasTable(connection, kHistoryTable)) return 0;
  // max over no rows is NULL, which coalesce turns into 0, so an empty history counts like an
  // absent one.
  return connection.queryValue<int>("SELECT coalesce(max(version), 0) FROM schema_history").value_or(0);
}

// Only reads the database. The classification has to come first, because the queries after it rely
// on the history table having the server's columns.
void MigrationRunner::check(Connection& connection) const {
  if (auto contents = this->contents(connection); contents == Contents::foreign || contents == Contents::lostHistory) {
    // A foreign file and a damaged one of the server's own get different codes, so a caller can
    // tell them apart.
    throw StorageError("The database " + refusal(connection),
                       contents == Contents::foreign ? StorageError::kNotADatabase : StorageError::kCorrupt);
  }
  int current = currentVersion(connection);
  // Older code cannot know what a newer schema changed, so it stops before touching it.
  if (current > latestVersion()) {
    throw StorageError("The database schema is at version " + std::to_string(current) +
                           ", newer than the newest this server knows (" + std::to_string(latestVersion()) +
                           "); use the newer server that wrote it",
                       StorageError::kOther);
  }
  if (current == 0) return;
  // Baseline rows are left out: their script never ran through this runner, so their checksum does
  // not prove what created the tables.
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

// Each script commits by itself, so if the third of four fails, the first two stay recorded and
// the next call resumes at the third. A target at or below the current version applies no script,
// though an absent history table is still created.
MigrationReport MigrationRunner::migrate(Connection& connection, std::optional<int> targetVersion) const {
  check(connection);
  int target = targetVersion.value_or(latestVersion());
  MigrationReport report;
  report.versionBefore = currentVersion(connection);
  int current = report.versionBefore;

  if (!hasTable(connection, kHistoryTable)) {
    inTransaction(connection, [&] {
      // Has to be asked before the history table is created: an empty history beside other tables
      // would be classified as foreign. Asking inside the transaction keeps the answer valid until
      // the commit.
      bool baseline = contents(connection) == Contents::server;
      createHistoryTable(connection);
      if (baseline && !migrations_.empty()) {
        const auto& first = migrations_.front();
        record(connection, first.version, kBaselineDescription, "BASELINE", migrationChecksum(first.sql), 0);
        // Counts the first script as done: with versions 1, 2 and 3 shipped, current becomes 1 and
        // the loop below runs 2 and 3.
        current = first.version;
        report.baselined = true;
      }
    });
    // Logged after the transaction, so the message appears only if the baseline was committed.
    if (report.baselined) {
      logger_.info("Database without schema history holds tables: recorded as baseline version %d", current);
    }
  }

  ForeignKeysOff foreignKeysOff(connection);
  for (const auto& migration : migrations_) {
    // With current 2 and target 4, versions 3 and 4 run and 5 is left for a later call.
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

// Script, reference check and history row share one transaction, so a failure in any of them
// undoes the script as well and leaves its version unrecorded.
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
      // Taken before the row is written, so the recorded duration leaves out the insert and the
      // commit.
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      record(connection, migration.version, migration.description, "SQL", migrationChecksum(migration.sql),
             elapsed.count());
    });
  } catch (const StorageError& error) {
    // Adds the script's name but keeps both codes, so callers can still act on the original cause.
    // Exceptions of other types pass through unchanged.
    throw StorageError("Migration " + scriptName(migration) + " failed: " + error.message(), error.code(),
                       error.sqliteCode());
  }
}

}  // namespace tavo::db
