#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/faces/bytes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavo::db {

template <typename T>
struct IsOptionalColumn : std::false_type {};
template <typename T>
struct IsOptionalColumn<std::optional<T>> : std::true_type {};

// One prepared statement of a Connection. Values only ever reach SQL through bind(), never through the SQL
// text. Used by the migration runner, the sequences and every repository; not shared between threads.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds `value` to the 1-based parameter `index`: integers, bool (0/1), floating point, text, Bytes (BLOB),
  // std::nullopt or nullptr (NULL), and std::optional of any of these.
  template <typename T>
  Statement& bind(int index, const T& value);
  // Binds the values to parameters 1, 2, ... in order.
  template <typename... Args>
  Statement& bindAll(const Args&... values);

  // Advances to the next row; false once the statement is done.
  bool step();
  // Runs the statement to its end; returns the number of rows it changed.
  std::int64_t run();
  void reset();

  int columnCount() const;
  std::string columnName(int column) const;
  bool isNull(int column) const;
  // The 0-based `column` of the current row as T (the types bind() takes; std::optional<T> reads NULL as absent).
  template <typename T>
  T get(int column) const;

 private:
  friend class Connection;
  Statement(sqlite3_stmt* statement, sqlite3* connection) : statement_(statement), connection_(connection) {}

  void bindNull(int index);
  void bindInt64(int index, std::int64_t value);
  void bindDouble(int index, double value);
  void bindText(int index, std::string_view value);
  void bindBlob(int index, std::span<const std::uint8_t> value);
  std::int64_t getInt64(int column) const;
  double getDouble(int column) const;
  std::string getText(int column) const;
  Bytes getBlob(int column) const;
  [[noreturn]] void fail(int result) const;

  sqlite3_stmt* statement_;
  sqlite3* connection_;
};

// One open connection to a database file: RAII over the engine's handle. A connection is used by one thread at
// a time; the pool and the transaction manager see to that.
class Connection {
 public:
  enum class Mode {
    readWriteCreate,
    readWrite,
    readOnly,
    // The database file alone, as it lies: a journal or write-ahead log beside it is not read, nothing is locked,
    // nothing written.
    mainFileOnly,
    // The database file with its write-ahead log, without locks and with the log's index in this process's
    // memory, so that nothing beside the file is written either. A hot journal, which only a writer may roll
    // back, makes the first read fail.
    readOnlyPrivate,
  };

  static Connection open(const std::filesystem::path& file, Mode mode = Mode::readWriteCreate);
  static Connection openInMemory();

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  Statement prepare(std::string_view sql);
  // Runs every statement of `sql` in turn; for fixed SQL without parameters only (pragmas, scripts).
  void executeScript(std::string_view sql);
  // Prepares one statement, binds `values` to its parameters and runs it; returns the rows it changed.
  template <typename... Args>
  std::int64_t execute(std::string_view sql, const Args&... values) {
    auto statement = prepare(sql);
    statement.bindAll(values...);
    return statement.run();
  }
  // The first column of the first row of a query, or nullopt when it yields no row.
  template <typename T, typename... Args>
  std::optional<T> queryValue(std::string_view sql, const Args&... values) {
    auto statement = prepare(sql);
    statement.bindAll(values...);
    if (!statement.step()) return std::nullopt;
    return statement.get<T>(0);
  }

  // True while a transaction is open on this connection.
  bool inTransaction() const;
  void setBusyTimeout(std::chrono::milliseconds timeout);
  // Whether this connection, when it closes as the last one, copies the write-ahead log into the database file
  // and deletes it (the default); off, it leaves both as they are.
  void checkpointAtClose(bool on);
  sqlite3* handle() const { return connection_; }
  [[noreturn]] void fail(int result) const;

 private:
  explicit Connection(sqlite3* connection) : connection_(connection) {}

  sqlite3* connection_;
};

// Engine version, as in the storage-error line ("3.40.1").
std::string sqliteVersion();

template <typename T>
Statement& Statement::bind(int index, const T& value) {
  if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>) {
    bindNull(index);
  } else if constexpr (IsOptionalColumn<T>::value) {
    if (value) {
      bind(index, *value);
    } else {
      bindNull(index);
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    bindInt64(index, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    bindInt64(index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    bindDouble(index, static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    bindText(index, std::string_view(value));
  } else if constexpr (std::is_convertible_v<const T&, std::span<const std::uint8_t>>) {
    bindBlob(index, std::span<const std::uint8_t>(value));
  } else {
    static_assert(sizeof(T) == 0, "no SQL binding for this type");
  }
  return *this;
}

template <typename... Args>
Statement& Statement::bindAll(const Args&... values) {
  int index = 0;
  (bind(++index, values), ...);
  return *this;
}

template <typename T>
T Statement::get(int column) const {
  if constexpr (IsOptionalColumn<T>::value) {
    if (isNull(column)) return std::nullopt;
    return get<typename T::value_type>(column);
  } else if constexpr (std::is_same_v<T, bool>) {
    return getInt64(column) != 0;
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return static_cast<T>(getInt64(column));
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(getDouble(column));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return getText(column);
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return getBlob(column);
  } else {
    static_assert(sizeof(T) == 0, "no SQL column reader for this type");
  }
}

}  // namespace tavo::db
