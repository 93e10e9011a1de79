#include "db/storage_error.h"

#include <sqlite3.h>

#include <cerrno>

#include "core/write_failure.h"

namespace tavo::db {
namespace {

// The launcher reads the output line by line, so the tag, message and code must stay on one line.
std::string oneLine(std::string text) {
  for (auto& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

std::string tagged(const std::string& message, int code) {
  return "tavo::db::StorageError: " + message + " [" + sqlite3_libversion() + "/" + std::to_string(code) + "]";
}

}  // namespace

StorageError::StorageError(std::string message, int code, int sqliteCode)
    : std::runtime_error(tagged(oneLine(message), code)),
      message_(oneLine(std::move(message))),
      code_(code),
      sqliteCode_(sqliteCode) {}

StorageError StorageError::fromSqlite(int sqliteCode, const std::string& message, int systemErrno,
                                      const std::filesystem::path& failedFile) {
  // The system error is the connection's last I/O failure: only an I/O result was caused by it, a constraint or
  // busy result later on the same connection was not.
  int primary = sqliteCode & 0xff;
  bool ioResult = primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN;
  if (ioResult) {
    // The engine takes a short write for a full disk and keeps no system error for it.
    if (primary == SQLITE_FULL && systemErrno != EFBIG) systemErrno = ENOSPC;
    auto cause = core::writeFailureCause(systemErrno, failedFile);
    if (!cause.empty()) return StorageError(cause + " (" + message + ")", kOther, sqliteCode);
  }
  int code = kOther;
  switch (primary) {
    case SQLITE_CORRUPT:
      code = kCorrupt;
      break;
    case SQLITE_NOTADB:
      code = kNotADatabase;
      break;
    default:
      break;
  }
  return StorageError(message, code, sqliteCode);
}

bool StorageError::isConstraintViolation() const {
  return (sqliteCode_ & 0xff) == SQLITE_CONSTRAINT;
}

DatabaseAccessError::DatabaseAccessError(const std::string& message)
    : std::runtime_error("tavo::db::DatabaseAccessError: " + oneLine(message)) {}

TransactionRequiredError::TransactionRequiredError()
    : std::logic_error("No transaction is active: this operation must run inside the caller's transaction") {}

TransactionRolledBackError::TransactionRolledBackError()
    : std::runtime_error("Transaction rolled back because it has been marked as rollback-only") {}

}  // namespace tavo::db
