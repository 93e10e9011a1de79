#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tavo::db {

// A failure of the embedded database. Its text is the line the launcher looks for in the server's output:
// "tavo::db::StorageError: <message> [<sqlite version>/<code>]". Thrown by every part of this area.
class StorageError : public std::runtime_error {
 public:
  // The codes the launcher tells apart.
  static constexpr int kOther = 3;
  static constexpr int kNotADatabase = 5;
  static constexpr int kCorrupt = 6;
  static constexpr int kInUse = 7;

  StorageError(std::string message, int code, int sqliteCode = 0);

  // Maps an engine result code (SQLITE_CORRUPT, SQLITE_NOTADB, anything else) to the launcher's code.
  // `systemErrno` is the operating system's error behind it (the connection's or its files' last one); a full
  // disk (also any SQLITE_FULL) and a file-size limit are named as such for an I/O result (SQLITE_IOERR,
  // SQLITE_FULL, SQLITE_CANTOPEN), where the engine would only say "disk I/O error" or "database or disk is
  // full"; `failedFile`, when known, is the file that reached the limit.
  static StorageError fromSqlite(int sqliteCode, const std::string& message, int systemErrno = 0,
                                 const std::filesystem::path& failedFile = {});

  const std::string& message() const { return message_; }
  int code() const { return code_; }
  // The engine's extended result code, 0 when the error did not come from the engine.
  int sqliteCode() const { return sqliteCode_; }
  bool isConstraintViolation() const;

 private:
  std::string message_;
  int code_;
  int sqliteCode_;
};

// The database file or its folder cannot be written by this process. The launcher recognises the
// "tavo::db::DatabaseAccessError" tag and names the file to the user.
class DatabaseAccessError : public std::runtime_error {
 public:
  explicit DatabaseAccessError(const std::string& message);
};

// A write that needs the caller's transaction was called outside of one.
class TransactionRequiredError : public std::logic_error {
 public:
  TransactionRequiredError();
};

// The outermost transaction was rolled back instead of committed because work inside it failed (or marked it
// rollback-only) and the failure was swallowed by a caller in between.
class TransactionRolledBackError : public std::runtime_error {
 public:
  TransactionRolledBackError();
};

}  // namespace tavo::db
