/*
 * Wraps the SQLite C interface in Connection and Statement, which own their handles and turn
 * failing result codes into StorageError. A Connection prepares a Statement; the caller binds
 * values, steps through the rows and reads columns, or calls run() to finish it in one go. Errors
 * pass through throwLastFailure, which adds the operating system's error and file where these can
 * be found. Connections are opened without the engine's own mutex, so one connection and its
 * statements must not be used by two threads at the same time.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

#include <cstdio>
#include <utility>

#include "db/storage_error.h"

namespace tavo::db {
namespace {

// Gives 0 when the file is not open, cannot be asked or has recorded no error, so callers can
// treat 0 as "nothing known".
int lastErrnoOf(sqlite3_file* file) {
  int error = 0;
  if (file == nullptr || file->pMethods == nullptr || file->pMethods->xFileControl == nullptr) return 0;
  return file->pMethods->xFileControl(file, SQLITE_FCNTL_LAST_ERRNO, &error) == SQLITE_OK ? error : 0;
}

// The operating system's error behind the connection's last failure, and the file it happened on when that is
// known. The engine keeps one only for some results, and none for a write that passed the file-size limit; each
// open file (the database, its journal or write-ahead log) keeps the last error of its own, and the index of the
// write-ahead log fails with results of its own.
struct SystemFailure {
  int error = 0;
  std::filesystem::path file;
};

// Collects the last error of the journal and of the database file, then compares them with the one
// the connection recorded, to find out which file it belongs to.
SystemFailure systemFailureOf(sqlite3* connection) {
  const char* name = sqlite3_db_filename(connection, "main");
  std::filesystem::path database = name ? name : "";
  sqlite3_file* journal = nullptr;
  int journalError = 0;
  if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK) {
    journalError = lastErrnoOf(journal);
  }
  int databaseError = 0;
  if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_LAST_ERRNO, &databaseError) != SQLITE_OK) {
    databaseError = 0;
  }
  // An in-memory database has no file name. It must give an empty path here, not a bare "-wal".
  auto named = [&](const char* suffix) {
    return database.empty() ? std::filesystem::path() : std::filesystem::path(database.string() + suffix);
  };
  // The journal pointer is the write-ahead log while the database is in that mode, which only then lies beside it.
  auto journalFile = [&] {
    // The overload with an error code does not throw, so a failing look at the disk cannot replace
    // the error being reported.
    std::error_code ignored;
    auto log = named("-wal");
    return !log.empty() && std::filesystem::exists(log, ignored) ? log : named("-journal");
  };
  int result = sqlite3_extended_errcode(connection);
  bool index = result == SQLITE_IOERR_SHMOPEN || result == SQLITE_IOERR_SHMSIZE || result == SQLITE_IOERR_SHMMAP ||
               result == SQLITE_IOERR_SHMLOCK;
  // The connection's own error wins if there is one. The index results are tested first because
  // they name the -shm file by themselves; otherwise an equal number picks the file, the journal
  // before the database. If neither matches, the error is returned without a file.
  if (int recorded = sqlite3_system_errno(connection); recorded != 0) {
    if (index) return {recorded, named("-shm")};
    if (recorded == journalError) return {recorded, journalFile()};
    if (recorded == databaseError) return {recorded, database};
    return {recorded, {}};
  }
  // The connection recorded nothing, so the files' own errors are all there is to go by. The
  // journal is again asked first.
  if (journalError != 0) return {journalError, journalFile()};
  return {databaseError, databaseError != 0 ? database : std::filesystem::path()};
}

// A file name in the engine's URI form, which decodes "%HH" and ends the path at "?" or "#".
std::string fileUri(const std::filesystem::path& file) {
  std::string uri = "file:";
  for (char c : std::filesystem::absolute(file).string()) {
    if (c == '%' || c == '?' || c == '#') {
      // Room for '%', two hex digits and the closing zero.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri;
}

// Has to run before the connection is used for anything else, since a later call can replace the
// error it reads. The message comes as a copy for the same reason: the engine's text does not
// outlast the next call.
[[noreturn]] void throwLastFailure(sqlite3* connection, const std::string& message) {
  auto failure = systemFailureOf(connection);
  throw StorageError::fromSqlite(sqlite3_extended_errcode(connection), message, failure.error, failure.file);
}

}  // namespace

std::string sqliteVersion() {
  return sqlite3_libversion();
}

// Statement

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), connection_(other.connection_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Releases the statement held so far, which would otherwise leak when the pointer is
    // overwritten.
    sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
    connection_ = other.connection_;
  }
  return *this;
}

Statement::~Statement() {
  // Finalizing a null pointer does nothing, so a moved-from statement can be destroyed like any
  // other.
  sqlite3_finalize(statement_);
}

void Statement::fail(int result) const {
  throwLastFailure(connection_, sqlite3_errmsg(connection_));
}

// Parameters are numbered from 1 in the bind methods, while the columns of the getters start at 0.
void Statement::bindNull(int index) {
  if (int result = sqlite3_bind_null(statement_, index); result != SQLITE_OK) fail(result);
}

void Statement::bindInt64(int index, std::int64_t value) {
  if (int result = sqlite3_bind_int64(statement_, index, value); result != SQLITE_OK) fail(result);
}

void Statement::bindDouble(int index, double value) {
  if (int result = sqlite3_bind_double(statement_, index, value); result != SQLITE_OK) fail(result);
}

void Statement::bindText(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes the engine copy the text at once, so the caller's buffer may go away
  // before the statement runs.
  int result = sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (result != SQLITE_OK) fail(result);
}

void Statement::bindBlob(int index, std::span<const std::uint8_t> value) {
  // An empty span has no data pointer, which the engine would bind as NULL; a zero-length blob is not NULL.
  int result = value.empty() ? sqlite3_bind_zeroblob(statement_, index, 0)
                             : sqlite3_bind_blob64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT);
  if (result != SQLITE_OK) fail(result);
}

// True means that a row is ready to be read, false that the statement has finished. Any other
// result throws, a busy database included.
bool Statement::step() {
  int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  fail(result);
}

// Rows are passed over unread. The count belongs to the connection's latest INSERT, UPDATE or
// DELETE, so after another kind of statement it is still the number of an earlier one.
std::int64_t Statement::run() {
  while (step()) {
  }
  return sqlite3_changes64(connection_);
}

void Statement::reset() {
  sqlite3_reset(statement_);
  // A reset alone keeps the old values bound. Once they are cleared, a parameter that is not bound
  // again counts as NULL.
  sqlite3_clear_bindings(statement_);
}

int Statement::columnCount() const {
  return sqlite3_column_count(statement_);
}

std::string Statement::columnName(int column) const {
  return sqlite3_column_name(statement_, column);
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// NULL reads as 0 here, as it does in getDouble, so callers who need to tell them apart ask isNull
// first.
std::int64_t Statement::getInt64(int column) const {
  return sqlite3_column_int64(statement_, column);
}

double Statement::getDouble(int column) const {
  return sqlite3_column_double(statement_, column);
}

std::string Statement::getText(int column) const {
  // The text is fetched before its size because fetching may convert the value, and the size must
  // be that of the converted text. Passing the size also keeps zero bytes inside the text.
  auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  auto size = sqlite3_column_bytes(statement_, column);
  return text ? std::string(text, size) : std::string();
}

Bytes Statement::getBlob(int column) const {
  auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  auto size = sqlite3_column_bytes(statement_, column);
  // The engine gives no pointer for NULL and none for a zero-length blob, so both come back empty;
  // isNull tells them apart.
  return data ? Bytes(data, data + size) : Bytes();
}

// Connection

Connection Connection::open(const std::filesystem::path& file, Mode mode) {
  int flags = SQLITE_OPEN_NOMUTEX;
  std::string name = file.string();
  const char* fileSystem = nullptr;
  switch (mode) {
    case Mode::readWriteCreate:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case Mode::readWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Mode::readOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case Mode::mainFileOnly:
      flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
      // With immutable=1 the engine takes no locks, does not look for changes and leaves any
      // journal or log beside the file unread. The file must therefore not change while it is
      // open.
      name = fileUri(file) + "?immutable=1";
      break;
    case Mode::readOnlyPrivate:
      flags |= SQLITE_OPEN_READONLY;
      // This file system layer takes no locks, so the caller has to make sure that nothing writes
      // to the database meanwhile.
      fileSystem = "unix-none";
      break;
  }
  sqlite3* handle = nullptr;
  int result = sqlite3_open_v2(name.c_str(), &handle, flags, fileSystem);
  // A failed open usually still yields a handle. It holds the details of the error and has to be
  // closed, but only after they have been read.
  if (result != SQLITE_OK) {
    std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result);
    int code = handle ? sqlite3_extended_errcode(handle) : result;
    auto failure = handle ? systemFailureOf(handle) : SystemFailure{};
    sqlite3_close(handle);
    throw StorageError::fromSqlite(code, message + ": " + file.string(), failure.error, failure.file);
  }
  sqlite3_extended_result_codes(handle, 1);
  // From here on the handle has an owner, so it is closed if one of the settings below throws.
  Connection connection(handle);
  if (mode == Mode::readOnlyPrivate) {
    // Exclusive before the first read: the log's index then lives in this process's memory, not in the -shm file.
    connection.executeScript("PRAGMA locking_mode = EXCLUSIVE");
    connection.checkpointAtClose(false);
  }
  return connection;
}

// Each call makes a new, empty database that lasts as long as its connection.
Connection Connection::openInMemory() {
  sqlite3* handle = nullptr;
  int result = sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (result != SQLITE_OK) {
    sqlite3_close(handle);
    throw StorageError::fromSqlite(result, sqlite3_errstr(result));
  }
  sqlite3_extended_result_codes(handle, 1);
  return Connection(handle);
}

Connection::Connection(Connection&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(connection_);
    connection_ = std::exchange(other.connection_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  // The _v2 form waits with freeing the connection until its last statement is finalized, so a
  // Statement may outlive the Connection object.
  sqlite3_close_v2(connection_);
}

void Connection::fail(int result) const {
  throwLastFailure(connection_, sqlite3_errmsg(connection_));
}

Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(connection_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (result != SQLITE_OK) fail(result);
  // Blank text or a lone comment compiles without an error but gives no statement, which would
  // leave nothing to step.
  if (!statement) throw std::invalid_argument("SQL text holds no statement");
  return Statement(statement, connection_);
}

void Connection::executeScript(std::string_view sql) {
  const char* next = sql.data();
  const char* end = sql.data() + sql.size();
  // Each round compiles one statement and moves `next` to the text behind it. A failure ends the
  // script, and what earlier statements did stays in place unless a surrounding transaction is
  // rolled back.
  while (next < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int result = sqlite3_prepare_v2(connection_, next, static_cast<int>(end - next), &raw, &tail);
    if (result != SQLITE_OK) fail(result);
    next = tail;
    if (!raw) continue;  // only blanks or comments were left
    Statement(raw, connection_).run();
  }
}

bool Connection::inTransaction() const {
  // Autocommit is off between BEGIN and the COMMIT or ROLLBACK, so 0 means that a transaction is
  // open.
  return sqlite3_get_autocommit(connection_) == 0;
}

void Connection::setBusyTimeout(std::chrono::milliseconds timeout) {
  // A timeout of zero or less switches waiting off, and a locked database then fails at once.
  sqlite3_busy_timeout(connection_, static_cast<int>(timeout.count()));
}

void Connection::checkpointAtClose(bool on) {
  // The engine's option is phrased the other way round, as "no checkpoint on close", so `on` is
  // passed inverted.
  int result = sqlite3_db_config(connection_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on ? 0 : 1, nullptr);
  if (result != SQLITE_OK) fail(result);
}

}  // namespace tavo::db
