#include "db/database.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "db/backup_service.h"
#include "db/migration_runner.h"
#include "db/project_repository.h"
#include "db/storage_error.h"

namespace tavo::db {
namespace {

core::Logger& logger() {
  static core::Logger instance("tavo.db");
  return instance;
}

bool writable(const std::filesystem::path& path) {
  return ::access(path.c_str(), W_OK) == 0;
}

// The engine would open a write-protected file read-only without a word and fail at the first write.
void requireWriteAccess(const std::filesystem::path& file) {
  auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  std::error_code ignored;
  if (std::filesystem::exists(file, ignored) && !writable(file)) {
    throw DatabaseAccessError("No write permission for the database file " + file.string());
  }
  // New files, the write-ahead log and its index are created beside the database.
  if (std::filesystem::is_directory(folder, ignored) && !writable(folder)) {
    throw DatabaseAccessError("No write permission for the folder of the database file " + file.string());
  }
}

// Reads every page before anything is written, so that a damaged file stops the start untouched.
void requireIntactFile(Connection& connection, const std::filesystem::path& file) {
  try {
    auto check = connection.prepare("PRAGMA quick_check");
    if (check.step()) {
      auto first = check.get<std::string>(0);
      if (first != "ok") {
        throw StorageError("The database file is corrupt: " + file.string() + " (" + first + ")",
                           StorageError::kCorrupt, SQLITE_CORRUPT);
      }
    }
  } catch (const StorageError& error) {
    if (error.code() == StorageError::kNotADatabase) {
      throw StorageError("The file is not a database: " + file.string() + " (" + error.message() + ")", error.code(),
                         error.sqliteCode());
    }
    if (error.code() == StorageError::kCorrupt && error.message().find(file.string()) == std::string::npos) {
      throw StorageError("The database file is corrupt: " + file.string() + " (" + error.message() + ")", error.code(),
                         error.sqliteCode());
    }
    throw;
  }
  if (sqlite3_db_readonly(connection.handle(), "main") == 1) {
    throw DatabaseAccessError("No write permission for the database file " + file.string());
  }
}

// Refuses, without writing, a schema newer than this server's or scripts that differ from the shipped ones.
void checkSchema(const MigrationRunner& runner, Connection& connection, const std::filesystem::path& file) {
  try {
    runner.check(connection);
  } catch (const StorageError& error) {
    throw StorageError(error.message() + ": " + file.string(), error.code(), error.sqliteCode());
  }
}

void prepareSchema(const MigrationRunner& runner, Connection& connection, const std::filesystem::path& file,
                   bool migrateAtStart) {
  auto mode = connection.queryValue<std::string>("PRAGMA journal_mode = WAL").value_or("");
  if (mode != "wal") logger().warn("Database %s stays in journal mode %s", file.c_str(), mode.c_str());
  if (migrateAtStart) {
    runner.migrate(connection);
    return;
  }
  int current = MigrationRunner::currentVersion(connection);
  if (current < runner.latestVersion()) {
    logger().warn("Migrations at start are off: the schema is at version %d, this server expects %d", current,
                  runner.latestVersion());
  }
}

// The newest start-up archive in the backup folder, by its dated name.
std::optional<std::filesystem::path> newestBackup(const std::string& userDataFolder) {
  auto folder = BackupService::archivePath(userDataFolder, LocalDateTime{}).parent_path();
  std::error_code error;
  std::optional<std::filesystem::path> newest;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    auto name = it->path().filename().string();
    if (!name.starts_with("db_") || !name.ends_with(".zip")) continue;
    if (!newest || name > newest->filename().string()) newest = it->path();
  }
  return newest;
}

// What lay at the database's path before the engine opened it, which creates a missing file.
struct FileBefore {
  bool missing = false;
  std::uintmax_t size = 0;
  bool writeAheadLog = false;  // a log with content beside it, which a checkpoint would copy into the file
  bool hotJournal = false;     // a rollback journal the engine would play back into the file at its first read
};

std::filesystem::path journalOf(const std::filesystem::path& file) {
  return file.string() + "-journal";
}

// As the engine judges it: a journal whose first byte was zeroed or that was cut to nothing is finished.
bool isHotJournal(const std::filesystem::path& journal) {
  std::ifstream in(journal, std::ios::binary);
  char first = 0;
  return in.get(first) && first != 0;
}

FileBefore lookAt(const std::filesystem::path& file) {
  std::error_code error;
  auto status = std::filesystem::status(file, error);
  FileBefore before{.missing = status.type() == std::filesystem::file_type::not_found};
  if (status.type() == std::filesystem::file_type::regular) {
    auto size = std::filesystem::file_size(file, error);
    if (!error) before.size = size;
  }
  auto log = std::filesystem::file_size(file.string() + "-wal", error);
  before.writeAheadLog = !error && log > 0;
  before.hotJournal = isHotJournal(journalOf(file));
  return before;
}

// Another program's database at our path, or one of ours that lost its history: baselining either would write our
// tables into it. The start stops and the file keeps every byte, so that its owner or the newest backup can take
// its place. Returns what a file the start may go on with holds.
// Where a start finds its database: the file, resolved, and the link it was reached through, if any.
struct Place {
  std::filesystem::path file;
  std::optional<std::filesystem::path> link;
  std::string userDataFolder;

  std::string fileName() const {
    return link ? file.string() + " (reached through the link " + link->string() + ")" : file.string();
  }
};

// What the user does with a refused file, and where the newest backup to put in its place is. Behind a link the
// file is someone else's: the link is what goes.
std::string refusalAdvice(const std::string& what, const Place& place) {
  std::string advice = place.link ? " Remove the link " + place.link->string() +
                                        " or point it at another file to start with a new database"
                                  : " Move " + what + " away to start with a new database";
  if (auto backup = newestBackup(place.userDataFolder)) {
    advice +=
        ", or restore the newest backup " + backup->string() + (place.link ? " in place of the link" : " in its place");
  } else {
    advice += " (there is no backup in " +
              BackupService::archivePath(place.userDataFolder, LocalDateTime{}).parent_path().string() + ")";
  }
  return advice;
}

// Another program's database at our path, or one of ours that lost its history: baselining either would write our
// tables into it. The start stops and the file keeps every byte, so that its owner or the newest backup can take
// its place. Returns what a file the start may go on with holds.
MigrationRunner::Contents refuseUnlessOurs(const MigrationRunner& runner, Connection& connection, const Place& place) {
  auto contents = runner.contents(connection);
  if (contents != MigrationRunner::Contents::foreign && contents != MigrationRunner::Contents::lostHistory) {
    return contents;
  }
  std::string message = "The database file " + place.fileName() + " " + runner.refusal(connection) +
                        "; it is left as it is." + refusalAdvice("it", place);
  throw StorageError(
      message, contents == MigrationRunner::Contents::foreign ? StorageError::kNotADatabase : StorageError::kCorrupt);
}

// Our database is in WAL mode before its first table is written, so a rollback journal beside a file that cannot
// be read alone is another program's write cut short. Playing it back would change that program's file.
[[noreturn]] void refuseForeignJournal(const Place& place) {
  throw StorageError("The database file " + place.fileName() +
                         " is not this server's database: it cannot be read without the rollback journal " +
                         journalOf(place.file).string() +
                         " that another program left beside it in the middle of a write; both are left as they are." +
                         refusalAdvice("both", place),
                     StorageError::kNotADatabase);
}

// The engine's first read of a file rolls a journal left beside it back into it and rebuilds the index of its
// write-ahead log, both writes. So the file is judged first by what can be read without either: the file alone,
// and, unless that shows our tables, with its log, whose index then stays in memory. The log holds the newer state:
// a first start of ours cut short before a checkpoint has its tables only there. What cannot be read this way is
// judged after the open.
void refuseBeforeOpening(const MigrationRunner& runner, const Place& place, const FileBefore& before) {
  std::optional<Connection> look;
  auto contents = MigrationRunner::Contents::none;
  try {
    look = Connection::open(place.file, Connection::Mode::mainFileOnly);
    contents = runner.contents(*look);
  } catch (const StorageError&) {
    if (before.hotJournal) refuseForeignJournal(place);
    return;  // the open says what the engine finds
  }
  if (contents != MigrationRunner::Contents::server && before.writeAheadLog) {
    try {
      auto withLog = Connection::open(place.file, Connection::Mode::readOnlyPrivate);
      runner.contents(withLog);
      look = std::move(withLog);
    } catch (const StorageError&) {
      // the file alone decides
    }
  }
  refuseUnlessOurs(runner, *look, place);
}

// A file without any of the schema (missing, cut to nothing or to one byte, or a valid file without tables as a
// copy or sync tool leaves) opens as a new, empty database. With archives beside it that is most likely a copy
// cut short or a file gone astray, not a first start: say so while the archive is still there to restore from.
void reportLostDatabase(const std::filesystem::path& file, const FileBefore& before,
                        const std::string& userDataFolder) {
  auto backup = newestBackup(userDataFolder);
  if (!backup) return;
  std::string state = before.missing     ? "is missing"
                      : before.size == 0 ? "is empty (0 bytes)"
                                         : "holds none of the server's tables (" + std::to_string(before.size) +
                                               (before.size == 1 ? " byte)" : " bytes)");
  logger().error(
      "The database %s %s, so the server starts with an empty one; the newest backup is %s: stop the server and "
      "restore the database from it if it should have held your projects",
      file.string(), state, backup->string());
}

// Nothing a user made: no device, preset or kept face, and at most the one project a start makes by itself, as
// that start wrote it. Its backups would only push the archives of real work out of the kept ones.
bool holdsUserWork(Connection& connection) {
  try {
    auto made = connection.queryValue<std::int64_t>(
        "SELECT (SELECT COUNT(*) FROM device) + (SELECT COUNT(*) FROM preset) + "
        "(SELECT COUNT(*) FROM face_ids WHERE temporary = FALSE) + MAX(0, (SELECT COUNT(*) FROM project) - 1)");
    if (made.value_or(1) > 0) return true;
    // The project row holds work of its own: the project's name, its switcher and automatic cutting's settings.
    auto projects = connection.queryValue<std::int64_t>("SELECT COUNT(*) FROM project").value_or(0);
    return projects > ProjectRepository::countRowsLike(connection, ProjectEntity(ProjectEntity::kNewProjectName));
  } catch (const StorageError&) {
    return true;  // a schema this server does not know: keep the backup
  }
}

}  // namespace

std::filesystem::path databaseFile(const std::filesystem::path& path) {
  auto file = path;
  file += ".db";
  return file;
}

DatabaseSettings DatabaseSettings::fromConfiguration(const core::Configuration& configuration) {
  DatabaseSettings settings;
  settings.path = configuration.getString("db.path");
  settings.migrateAtStart = configuration.getBool("db.migrate-at-start");
  settings.userDataFolder = configuration.find("tavosuite.user-dir").value_or(".");
  return settings;
}

Database::Database(std::filesystem::path file, InstanceLock lock, const DatabaseSettings& settings,
                   TransactionManager::Dispatcher dispatcher, LocalClock clock)
    : file_(std::move(file)),
      lock_(std::move(lock)),
      clock_(std::move(clock)),
      connections_(file_, settings.maxConnections),
      transactions_(connections_, std::move(dispatcher)) {}

Database::~Database() = default;

std::unique_ptr<Database> Database::open(const DatabaseSettings& settings,
                                         TransactionManager::Dispatcher afterCommitDispatcher, LocalClock clock) {
  if (!afterCommitDispatcher) throw std::invalid_argument("A database needs a dispatcher for after-commit work");
  if (!clock) throw std::invalid_argument("A database needs a clock");
  // Resolved, so that two spellings of one file (a link, a relative path) share one instance lock.
  auto file = std::filesystem::absolute(databaseFile(settings.path)).lexically_normal();
  Place place{.file = file, .link = std::nullopt, .userDataFolder = settings.userDataFolder};
  std::error_code unresolved;
  if (std::filesystem::is_symlink(file, unresolved)) place.link = file;
  if (auto resolved = std::filesystem::weakly_canonical(file, unresolved); !unresolved) place.file = resolved;
  file = place.file;
  logger().info("Opening database %s", file.c_str());
  try {
    auto lock = InstanceLock::acquire(file);
    try {
      requireWriteAccess(file);
      auto before = lookAt(file);
      MigrationRunner runner;
      if (!before.missing) refuseBeforeOpening(runner, place, before);
      bool backUp = settings.backupAtStart;
      {
        auto connection = Connection::open(file, Connection::Mode::readWriteCreate);
        // Until the file is known to be ours and usable, a log left beside it stays out of it.
        if (before.writeAheadLog) connection.checkpointAtClose(false);
        requireIntactFile(connection, file);
        auto contents = refuseUnlessOurs(runner, connection, place);
        if (contents == MigrationRunner::Contents::none) reportLostDatabase(file, before, settings.userDataFolder);
        checkSchema(runner, connection, file);
        connection.checkpointAtClose(true);
        prepareSchema(runner, connection, file, settings.migrateAtStart);
        if (backUp && !holdsUserWork(connection)) {
          backUp = false;
          logger().info("No backup at this start: the database holds nothing made by a user yet");
        }
      }
      std::unique_ptr<Database> database(
          new Database(file, std::move(lock), settings, std::move(afterCommitDispatcher), std::move(clock)));
      if (backUp) {
        BackupService(database->connections_, settings.userDataFolder, database->clock_).run();
      }
      return database;
    } catch (...) {
      // A start that does not open the file leaves nothing of its own beside it.
      lock.removeIfCreated();
      throw;
    }
  } catch (const StorageError& error) {
    logger().error("%s", error.what());
    throw;
  } catch (const DatabaseAccessError& error) {
    logger().error("%s", error.what());
    throw;
  }
}

int Database::schemaVersion() {
  auto connection = connections_.acquire();
  return MigrationRunner::currentVersion(*connection);
}

int Database::latestSchemaVersion() {
  return MigrationRunner().latestVersion();
}

}  // namespace tavo::db
