#include "db/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <limits>

#include "db/storage_error.h"

namespace tavo::db {
namespace {

TEST(SqliteTest, BoundValuesReadBackWithTheirTypes) {
  auto connection = Connection::openInMemory();
  connection.executeScript("CREATE TABLE value (i INTEGER, d REAL, t TEXT, b BLOB, o TEXT)");
  const std::string quoteAndNul = std::string("it's \"x\"; DROP TABLE value; --") + '\0' + "tail";
  connection.execute("INSERT INTO value VALUES (?, ?, ?, ?, ?)", std::int64_t{-9223372036854775807 - 1}, 0.1,
                     quoteAndNul, Bytes{0, 255, 7}, std::optional<std::string>());
  connection.execute("INSERT INTO value VALUES (?, ?, ?, ?, ?)", true, 2.5e-300, "", Bytes{}, std::optional<int>(5));

  auto rows = connection.prepare("SELECT i, d, t, b, o, typeof(b) FROM value ORDER BY rowid");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.get<std::int64_t>(0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(rows.get<double>(1), 0.1);
  EXPECT_EQ(rows.get<std::string>(2), quoteAndNul);
  EXPECT_EQ(rows.get<Bytes>(3), (Bytes{0, 255, 7}));
  EXPECT_EQ(rows.get<std::optional<std::string>>(4), std::nullopt);
  ASSERT_TRUE(rows.step());
  EXPECT_TRUE(rows.get<bool>(0));
  EXPECT_EQ(rows.get<double>(1), 2.5e-300);
  EXPECT_EQ(rows.get<std::string>(5), "blob");  // an empty blob is not NULL
  EXPECT_EQ(rows.get<std::optional<std::string>>(4), "5");
  EXPECT_FALSE(rows.step());
  EXPECT_EQ(connection.queryValue<int>("SELECT count(*) FROM value"), 2);
}

TEST(SqliteTest, EngineErrorsMapToTheLaunchersCodes) {
  struct Case {
    int sqliteCode;
    int code;
  };
  for (auto [sqliteCode, code] : std::vector<Case>{{SQLITE_CORRUPT, 6},
                                                   {SQLITE_CORRUPT_INDEX, 6},
                                                   {SQLITE_NOTADB, 5},
                                                   {SQLITE_CONSTRAINT_FOREIGNKEY, 3},
                                                   {SQLITE_IOERR, 3}}) {
    auto error = StorageError::fromSqlite(sqliteCode, "message\nsecond line");
    EXPECT_EQ(error.code(), code) << sqliteCode;
    EXPECT_EQ(std::string(error.what()),
              "tavo::db::StorageError: message second line [" + sqliteVersion() + "/" + std::to_string(code) + "]");
  }

  // The engine says "disk I/O error" for a write that found no room; the user is told the disk is full. The
  // system error stays with the connection after its I/O failure, so later results of other kinds ignore it.
  struct FullCase {
    int sqliteCode;
    int systemErrno;
    bool full;
  };
  for (auto [sqliteCode, systemErrno, full] : std::vector<FullCase>{{SQLITE_IOERR_WRITE, ENOSPC, true},
                                                                    {SQLITE_IOERR_WRITE, EDQUOT, true},
                                                                    {SQLITE_FULL, ENOSPC, true},
                                                                    {SQLITE_CANTOPEN, ENOSPC, true},
                                                                    {SQLITE_IOERR_WRITE, EIO, false},
                                                                    {SQLITE_CONSTRAINT_UNIQUE, ENOSPC, false},
                                                                    {SQLITE_BUSY, ENOSPC, false},
                                                                    {SQLITE_CORRUPT, ENOSPC, false}}) {
    auto error = StorageError::fromSqlite(sqliteCode, "engine text", systemErrno);
    EXPECT_EQ(error.message(), full ? "The disk is full (engine text)" : "engine text") << sqliteCode;
    EXPECT_EQ(error.sqliteCode(), sqliteCode);
  }

  auto connection = Connection::openInMemory();
  try {
    connection.execute("SELEC 1");
    FAIL();
  } catch (const StorageError& error) {
    EXPECT_EQ(error.code(), StorageError::kOther);
    EXPECT_NE(error.message().find("syntax error"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavo::db
