#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/logging.h"
#include "db/connection_pool.h"
#include "db/local_date_time.h"

namespace tavo::db {

// Leaves a dated copy of the whole database in the user-data folder at every start: one consistent copy, taken
// with the engine's online backup while the database is open, in the zip archive "db_<yyyy-MM-dd_HH-mm-ss>.zip".
// Database::open runs it once, after the migrations; a failure is logged and never stops the start.
class BackupService {
 public:
  // `userDataFolder` as configured (tavosuite.user-dir): one pair of enclosing quotes is removed, a relative
  // folder is taken from the working folder.
  BackupService(ConnectionPool& connections, std::string userDataFolder, LocalClock clock = localNow);

  // Writes the archive and returns its absolute path; nullopt after a failure (logged at ERROR).
  std::optional<std::filesystem::path> run();

  // The absolute path of the archive written at `time`.
  static std::filesystem::path archivePath(const std::string& userDataFolder, LocalDateTime time);

 private:
  void writeArchive(const std::filesystem::path& archive);

  ConnectionPool& connections_;
  std::string userDataFolder_;
  LocalClock clock_;
  core::Logger logger_{"tavo.db"};
};

// Drops one pair of enclosing single or double quotes ("'a'" -> "a"); any other text is returned unchanged.
std::string unquote(const std::string& text);

}  // namespace tavo::db
