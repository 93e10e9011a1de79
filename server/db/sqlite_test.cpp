#include "db/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <limits>

#include "db/storage_error.h"
#include "db/test_support.h"
#include "testing/file_size_limit.h"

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

  // The engine says "disk I/O error" for a write that found no room or passed the file-size limit, and "database
  // or disk is full" without a system error for a write cut short; the user is told which, and which file reached
  // the limit when that is known. The system error stays with the connection after its I/O failure, so later
  // results of other kinds ignore it.
  struct IoCase {
    int sqliteCode;
    int systemErrno;
    std::string message;
    std::filesystem::path file = {};
  };
  const std::string full = "The disk is full (engine text)";
  const std::string limited = "The file-size limit of 1048576 bytes was reached (engine text)";
  {
    tavo::testing::FileSizeLimit limit(1 << 20);  // named in the text; nothing is written meanwhile
    for (const auto& [sqliteCode, systemErrno, message, file] :
         std::vector<IoCase>{{SQLITE_IOERR_WRITE, ENOSPC, full},
                             {SQLITE_IOERR_WRITE, EDQUOT, full},
                             {SQLITE_FULL, ENOSPC, full},
                             {SQLITE_FULL, 0, full},
                             {SQLITE_FULL, EIO, full},
                             {SQLITE_CANTOPEN, ENOSPC, full},
                             {SQLITE_IOERR_WRITE, EFBIG, limited},
                             {SQLITE_IOERR_TRUNCATE, EFBIG, limited},
                             {SQLITE_FULL, EFBIG, limited},
                             {SQLITE_IOERR_SHMSIZE, EFBIG,
                              "The file-size limit of 1048576 bytes was reached by /data/database.db-shm (engine text)",
                              "/data/database.db-shm"},
                             {SQLITE_IOERR_WRITE, ENOSPC, full, "/data/database.db-wal"},
                             {SQLITE_IOERR_WRITE, EIO, "engine text"},
                             {SQLITE_CONSTRAINT_UNIQUE, ENOSPC, "engine text"},
                             {SQLITE_CONSTRAINT_UNIQUE, EFBIG, "engine text"},
                             {SQLITE_BUSY, ENOSPC, "engine text"},
                             {SQLITE_CORRUPT, ENOSPC, "engine text"}}) {
      auto error = StorageError::fromSqlite(sqliteCode, "engine text", systemErrno, file);
      EXPECT_EQ(error.message(), message) << sqliteCode;
      EXPECT_EQ(error.sqliteCode(), sqliteCode);
    }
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

// The two looks at a file that another program may still be writing, in a folder whose name holds what the
// engine's URI form would read otherwise: the file alone shows what it holds without its log, the private look
// shows the log too, and neither writes a byte to the file or beside it.
TEST(SqliteTest, LooksAtAFileReadWithoutWritingAnything) {
  testing::TempFolder folder;
  auto show = folder.path() / "show #2 ?100%";
  std::filesystem::create_directory(show);
  auto file = show / "database.db";
  testing::TempFolder elsewhere;
  {
    auto writer = Connection::open(elsewhere / "own.db");
    writer.executeScript("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE notes (text TEXT)");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::copy_file(elsewhere.path().string() + "/own.db" + suffix, file.string() + suffix);
    }
  }
  auto bytes = [&] {
    std::vector<std::string> all;
    for (const char* suffix : {"", "-wal", "-shm"}) all.push_back(testing::readFile(file.string() + suffix));
    return all;
  };
  const auto before = bytes();
  const std::string tables = "SELECT count(*) FROM sqlite_schema WHERE name = 'notes'";
  EXPECT_EQ(Connection::open(file, Connection::Mode::mainFileOnly).queryValue<int>(tables), 0);
  EXPECT_EQ(Connection::open(file, Connection::Mode::readOnlyPrivate).queryValue<int>(tables), 1);
  EXPECT_TRUE(bytes() == before);
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal"));
}

// A write of the engine past the file-size limit of a service manager or container, in a child process that
// ignores SIGXFSZ as the server does: it fails naming the limit and the file that reached it, and the database
// takes writes below it again.
TEST(SqliteTest, AWritePastTheFileSizeLimitNamesTheLimitAndTheFileAndTheDatabaseGoesOn) {
  struct Case {
    const char* journal;
    const char* file;  // the one that reaches the limit
  };
  for (auto [journal, suffix] : {Case{"WAL", "-wal"}, Case{"DELETE", ""}}) {
    SCOPED_TRACE(journal);
    testing::TempFolder folder;
    auto file = folder / "database.db";
    auto child = tavo::testing::runUnderFileSizeLimit(256 * 1024, [&] {
      std::string report;
      try {
        auto connection = Connection::open(file);
        connection.executeScript(std::string("PRAGMA journal_mode = ") + journal + "; CREATE TABLE clip (data BLOB)");
        try {
          connection.execute("INSERT INTO clip VALUES (?)", Bytes(512 * 1024, 7));
          report = "stored past the limit";
        } catch (const StorageError& error) {
          report = error.message();
        }
        connection.execute("INSERT INTO clip VALUES (?)", Bytes(1024, 1));
        report += "; rows after: " + std::to_string(*connection.queryValue<int>("SELECT count(*) FROM clip"));
      } catch (const std::exception& error) {
        report += std::string("; then: ") + error.what();
      }
      return report;
    });
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.said, "The file-size limit of 262144 bytes was reached by " + file.string() + suffix +
                              " (disk I/O error); rows after: 1");
  }
  // The index of the write-ahead log grows by 32 KiB at a time.
  testing::TempFolder folder;
  auto file = folder / "database.db";
  auto child = tavo::testing::runUnderFileSizeLimit(16 * 1024, [&] {
    try {
      Connection::open(file).executeScript("PRAGMA journal_mode = WAL; CREATE TABLE clip (data BLOB)");
      return std::string("stored past the limit");
    } catch (const StorageError& error) {
      return error.message();
    }
  });
  EXPECT_EQ(child.signal, 0);
  EXPECT_EQ(child.said, "The file-size limit of 16384 bytes was reached by " + file.string() + "-shm (disk I/O error)");
}

}  // namespace
}  // namespace tavo::db
