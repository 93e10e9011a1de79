#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "core/configuration.h"
#include "core/logging.h"
#include "db/connection_pool.h"
#include "db/instance_lock.h"
#include "db/local_date_time.h"
#include "db/sequence_allocator.h"
#include "db/transaction_manager.h"

namespace tavo::db {

// Where the database lives and what happens at its start; read from the configuration by the composition root.
struct DatabaseSettings {
  std::filesystem::path path = "database";  // db.path; the file is this path with ".db" appended
  bool migrateAtStart = true;               // db.migrate-at-start
  std::string userDataFolder = ".";         // tavosuite.user-dir: where the start-up backup goes
  bool backupAtStart = true;
  std::size_t maxConnections = 8;

  static DatabaseSettings fromConfiguration(const core::Configuration& configuration);
  bool operator==(const DatabaseSettings&) const = default;
};

// The server's embedded database, opened once by the composition root at start and closed last at shutdown:
// refuses a file that another server uses or that cannot be used safely, migrates the schema, takes the
// start-up backup, and then owns the connections, the id sequences and the transaction manager.
class Database {
 public:
  // Throws StorageError (code 7 file in use, 6 corrupt or without its migration history, 5 not a database or
  // another program's, 3 anything else: a newer schema, a failed migration, ...) or DatabaseAccessError (no
  // write permission), after logging the error line. A failed open never rewrites or truncates the file, and a
  // file that is not ours is judged before anything is written to it or beside it. After-commit work goes to
  // `afterCommitDispatcher`.
  static std::unique_ptr<Database> open(const DatabaseSettings& settings,
                                        TransactionManager::Dispatcher afterCommitDispatcher,
                                        LocalClock clock = localNow);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  // All transactions must have ended. The instance lock goes last.
  ~Database();

  // The database file, "<db.path>.db".
  const std::filesystem::path& file() const { return file_; }
  TransactionManager& transactions() { return transactions_; }
  SequenceAllocator& sequences() { return sequences_; }
  ConnectionPool& connections() { return connections_; }
  const LocalClock& clock() const { return clock_; }

  // The newest migration version recorded in the database.
  int schemaVersion();
  // The newest migration version this server ships.
  static int latestSchemaVersion();

 private:
  Database(std::filesystem::path file, InstanceLock lock, const DatabaseSettings& settings,
           TransactionManager::Dispatcher dispatcher, LocalClock clock);

  std::filesystem::path file_;
  InstanceLock lock_;
  LocalClock clock_;
  ConnectionPool connections_;
  SequenceAllocator sequences_;
  TransactionManager transactions_;
};

// "<path>.db" for the configured path ("database" -> "database.db").
std::filesystem::path databaseFile(const std::filesystem::path& path);

}  // namespace tavo::db
