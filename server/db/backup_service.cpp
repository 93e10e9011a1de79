#include "db/backup_service.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <zip.h>

#include <memory>

#include "core/write_failure.h"
#include "db/storage_error.h"

namespace tavo::db {
namespace {

struct SqliteFree {
  void operator()(unsigned char* data) const { sqlite3_free(data); }
};

// The database image after an online backup into memory: the source is read under one read lock, so the
// copy is one committed state even while other connections write.
std::unique_ptr<unsigned char, SqliteFree> snapshot(Connection& source, sqlite3_int64& size) {
  auto copy = Connection::openInMemory();
  sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
  if (!backup) copy.fail(sqlite3_errcode(copy.handle()));
  int stepped = sqlite3_backup_step(backup, -1);
  int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) throw StorageError::fromSqlite(stepped, sqlite3_errstr(stepped));
  if (finished != SQLITE_OK) copy.fail(finished);
  std::unique_ptr<unsigned char, SqliteFree> image(sqlite3_serialize(copy.handle(), "main", &size, 0));
  if (!image) throw StorageError("Database copy could not be serialised", StorageError::kOther);
  return image;
}

// libzip's text, led by the cause a full disk or a file-size limit has, as the engine's errors are.
std::string zipError(zip_error_t* error) {
  int systemError = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
  return core::withWriteFailureCause(systemError, zip_error_strerror(error));
}

std::string zipError(zip_t* archive) {
  return zipError(zip_get_error(archive));
}

// The entry unpacks with the database file's own permissions: libzip would store it writable for everyone.
zip_uint32_t unixAttributes(const std::filesystem::path& file) {
  struct stat status {};
  mode_t permissions = ::stat(file.c_str(), &status) == 0 ? status.st_mode & 0777 : 0600;
  return static_cast<zip_uint32_t>(S_IFREG | permissions) << 16;
}

}  // namespace

std::string unquote(const std::string& text) {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

BackupService::BackupService(ConnectionPool& connections, std::string userDataFolder, LocalClock clock)
    : connections_(connections), userDataFolder_(std::move(userDataFolder)), clock_(std::move(clock)) {}

std::filesystem::path BackupService::archivePath(const std::string& userDataFolder, LocalDateTime time) {
  auto name = "db_" + formatFileNameDateTime(time) + ".zip";
  return std::filesystem::absolute(std::filesystem::path(unquote(userDataFolder)) / name).lexically_normal();
}

std::optional<std::filesystem::path> BackupService::run() {
  auto archive = archivePath(userDataFolder_, clock_());
  logger_.info("Backing up database to %s", archive.c_str());
  try {
    writeArchive(archive);
  } catch (const StorageError& error) {
    // The plain message: the tagged form tells the launcher that the start failed, and this start goes on.
    logger_.error("Failed to backup database: %s", error.message().c_str());
    return std::nullopt;
  } catch (const std::exception& error) {
    logger_.error("Failed to backup database: %s", error.what());
    return std::nullopt;
  }
  logger_.info("Backup successful!");
  return archive;
}

void BackupService::writeArchive(const std::filesystem::path& archive) {
  sqlite3_int64 size = 0;
  std::unique_ptr<unsigned char, SqliteFree> image;
  {
    auto connection = connections_.acquire();
    image = snapshot(*connection, size);
  }
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) {
    zip_error_t detail;
    zip_error_init_with_code(&detail, error);
    std::string message = zipError(&detail);
    zip_error_fini(&detail);
    throw StorageError("Cannot create " + archive.string() + ": " + message, StorageError::kOther);
  }
  // libzip writes into a temporary file and renames it on close, so a failed backup leaves no partial archive.
  zip_source_t* source = zip_source_buffer(zip, image.get(), static_cast<zip_uint64_t>(size), 0);
  auto entry = connections_.file().filename().string();
  zip_int64_t index = source ? zip_file_add(zip, entry.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
  if (index < 0 || zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                    unixAttributes(connections_.file())) != 0) {
    std::string message = zipError(zip);
    if (source && index < 0) zip_source_free(source);
    zip_discard(zip);
    throw StorageError("Cannot add the database to " + archive.string() + ": " + message, StorageError::kOther);
  }
  if (zip_close(zip) != 0) {
    std::string message = zipError(zip);
    zip_discard(zip);
    throw StorageError("Cannot write " + archive.string() + ": " + message, StorageError::kOther);
  }
}

}  // namespace tavo::db
