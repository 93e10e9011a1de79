/*
 * Starts real databases in a temporary folder and checks what Database::open creates, refuses and
 * logs. A test puts a file in place or changes the fixture's settings, calls open, then looks at
 * the error, the log text or the bytes on disk. Refusal tests snapshot the file, or the names in
 * its folder, beforehand and compare afterwards. Where a second process or fewer rights are
 * needed, the start runs in a forked child that reports through its exit status.
 */
#include "db/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "db/migration_runner.h"
#include "db/storage_error.h"
#include "db/test_support.h"

namespace tavo::db {
namespace {

using testing::LogCapture;
using testing::readFile;
using testing::TempFolder;
using testing::testSettings;
using testing::Worker;
using testing::writeFile;

// Member order matters: settings_ and file_ are initialised from folder_, so it must be declared
// before them. Destruction runs in reverse, so folder_ also outlives the worker.
class DatabaseTest : public ::testing::Test {
 protected:
  // Reads settings_ at the moment of the call, so a test changes them first. The returned pointer
  // holds the instance lock; dropping it closes the database.
  std::unique_ptr<Database> open() { return Database::open(settings_, worker_.dispatcher()); }

  TempFolder folder_;
  Worker worker_;
  DatabaseSettings settings_ = testSettings(folder_);
  std::filesystem::path file_ = folder_ / "database.db";
};

TEST_F(DatabaseTest, FreshStartCreatesTheFileAtTheNewestSchemaInWalMode) {
  auto database = open();
  EXPECT_EQ(database->file(), file_);
  EXPECT_TRUE(std::filesystem::exists(file_));
  // The literal pins the shipped schema: a new migration changes it here, in the log test below
  // and in the "newer schema" case, which needs a version above it.
  EXPECT_EQ(database->schemaVersion(), 18);
  EXPECT_EQ(Database::latestSchemaVersion(), 18);
  auto connection = database->connections().acquire();
  EXPECT_EQ(connection->queryValue<std::string>("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(connection->queryValue<bool>("PRAGMA foreign_keys"), true);
}

TEST_F(DatabaseTest, WithoutMigrationsAtStartTheSchemaStaysAsItIs) {
  settings_.migrateAtStart = false;
  // Must exist before open, since the warning is written during the start.
  LogCapture log;
  auto database = open();
  // The start still creates the file, but with no migration run there is no recorded version,
  // which reads as 0.
  EXPECT_EQ(database->schemaVersion(), 0);
  EXPECT_NE(log.text().find("Migrations at start are off: the schema is at version 0"), std::string::npos);
}

TEST_F(DatabaseTest, SecondServerOnTheSameFileIsRefusedWhileTheFirstRuns) {
  auto first = open();
  LogCapture log;
  try {
    open();
    FAIL() << "a second instance opened the database";
  } catch (const StorageError& error) {
    EXPECT_EQ(error.code(), StorageError::kInUse);
    // The whole text must match, and "." does not match a line break, so this also proves a
    // one-line message. The bracket at its end holds the engine's version and the error code, 7
    // for a file in use.
    EXPECT_TRUE(std::regex_match(error.what(), std::regex(R"(tavo::db::StorageError: .+ \[3\.\d+\.\d+/7\])")))
        << error.what();
    EXPECT_TRUE(std::regex_search(log.text(), std::regex(R"(ERROR \[tavo\.db\] \([^)]*\) tavo::db::StorageError: )")));
    // The logged line must carry the same text as the exception, so that the log alone explains
    // the failed start.
    EXPECT_NE(log.text().find(error.what()), std::string::npos);
  }
  // Another spelling of the same file is the same database.
  std::filesystem::create_directory_symlink(folder_.path(), folder_ / "link");
  auto linked = settings_;
  // The link is a parent folder, not the file itself, so open reports no link; resolving the path
  // still leads to the first server's file and thus to its lock.
  linked.path = folder_ / "link" / "database";
  try {
    Database::open(linked, worker_.dispatcher());
    ADD_FAILURE() << "opened through a link";
  } catch (const StorageError& error) {
    EXPECT_EQ(error.code(), StorageError::kInUse);
  }
  // Ends the first server and gives up its lock; the same file must then open again.
  first.reset();
  EXPECT_NO_THROW(open());
}

TEST_F(DatabaseTest, SecondProcessOnTheSameFileIsRefused) {
  auto first = open();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Stays 1 if the start succeeds or throws something else, which the parent sees as a mismatch
    // with kInUse.
    int status = 1;
    try {
      // Drops its work instead of using worker_: after a fork the child has just the thread that
      // called it.
      Database::open(settings_, [](std::function<void()>) {});
    } catch (const StorageError& error) {
      status = error.code();
    } catch (...) {
    }
    // Skips destructors and exit handlers, so the child does not tear down the fixture and the
    // database it copied from the parent.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), StorageError::kInUse);
}

// Files the server must refuse without changing a byte of them.
struct BadFile {
  std::string name;
  // Creates the file at the given path and must have closed it on return, because the bytes are
  // read right after.
  std::function<void(const std::filesystem::path&)> make;
  int code;
  // Looked for in message(), the text without the decoration that what() adds.
  std::string messagePart;
};

void makeDatabase(const std::filesystem::path& file) {
  auto connection = Connection::open(file);
  MigrationRunner().migrate(connection);
  connection.executeScript("BEGIN");
  // The names alone take 200 * 100 = 20,000 bytes, nearly five pages of 4096, which pushes the
  // file past the page that the damage case overwrites. One transaction covers all rows.
  for (int i = 0; i < 200; ++i) {
    connection.execute("INSERT INTO face_ids (id, name, temporary) VALUES (?, ?, FALSE)", i, std::string(100, 'x'));
  }
  connection.executeScript("COMMIT");
}

TEST_F(DatabaseTest, DamagedForeignAndNewerFilesStopTheStartUntouched) {
  std::vector<BadFile> cases = {
      {"text file", [](auto& file) { writeFile(file, std::string(2000, 'T') + "\nnot a database\n"); },
       StorageError::kNotADatabase, "not a database"},
      {"damaged page",
       [](auto& file) {
         makeDatabase(file);
         auto bytes = readFile(file);
         // The damage goes to bytes 20480 to 20543, the start of the sixth 4096-byte page, so the
         // file must be longer than 24576. Page one stays whole: the file still opens as a
         // database and the page check has to find the fault. A failed assertion leaves just this
         // lambda.
         ASSERT_GT(bytes.size(), 4096u * 6);
         for (std::size_t i = 0; i < 64; ++i) bytes[4096 * 5 + i] = '\xff';
         writeFile(file, bytes);
       },
       StorageError::kCorrupt, "corrupt"},
      {"newer schema",
       [](auto& file) {
         makeDatabase(file);
         // The tables and the history are ours, so the ownership check lets the file pass and the
         // schema check is what refuses it. The temporary connection closes at the end of the
         // statement.
         Connection::open(file).execute(
             "INSERT INTO schema_history (version, description, kind, checksum, applied_at, duration_ms)"
             " VALUES (19, 'later', 'SQL', '0', '2030-01-01', 0)");
       },
       StorageError::kOther, "newer"},
      {"our tables without their history",
       [](auto& file) {
         makeDatabase(file);
         // Leaves the tables without the record of how they came about. That counts as lost
         // history, hence kCorrupt and not kNotADatabase.
         Connection::open(file).executeScript("DROP TABLE schema_history");
       },
       StorageError::kCorrupt,
       "has lost its migration history: it holds the tables device, device_seq, preset, preset_seq, project, "
       "project_seq of later migrations than the first but no schema_history"},
  };
  // Another program's SQLite file, whatever of ours it may resemble.
  const std::pair<const char*, std::string> foreign[] = {
      {"our empty history beside a table of its own",
       "CREATE TABLE schema_history (version INTEGER NOT NULL PRIMARY KEY, description TEXT NOT NULL, kind TEXT NOT "
       "NULL, checksum TEXT NOT NULL, applied_at TEXT NOT NULL, duration_ms INTEGER NOT NULL);"
       "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine');"},
      {"a history of its own without our columns",
       "CREATE TABLE schema_history (version INTEGER); CREATE TABLE notes (text TEXT);"},
      {"a history of its own with rows",
       "CREATE TABLE schema_history (version TEXT, name TEXT); INSERT INTO schema_history VALUES ('2.1', 'init');"},
      {"no table but another program's marks", "PRAGMA application_id = 1234; PRAGMA user_version = 7;"},
      {"only the engine's statistics", "CREATE TABLE t (x); CREATE INDEX i ON t (x); ANALYZE; DROP TABLE t;"},
      {"our first tables' names with columns of its own",
       "CREATE TABLE face_ids (id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE face_ids_seq (next_val);"
       "CREATE TABLE face_embeddings (face_id, data BLOB); CREATE TABLE face_images (face_id, data BLOB);"
       "CREATE TABLE albums (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO albums (title) VALUES ('Holidays');"},
  };
  for (const auto& [name, schema] : foreign) {
    // The lambda captures the schema by value, so the case carries its own copy of the script.
    cases.push_back({name, [schema](auto& file) { Connection::open(file).executeScript(schema); },
                     StorageError::kNotADatabase, "is not this server's database: it holds"});
  }
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.name);
    // Without this a script would run against the file of the case before.
    std::filesystem::remove(file_);
    bad.make(file_);
    // Taken once the file is finished, so that any difference later comes from the refused start.
    auto before = readFile(file_);
    try {
      open();
      ADD_FAILURE() << "opened";
    } catch (const StorageError& error) {
      EXPECT_EQ(error.code(), bad.code) << error.what();
      EXPECT_NE(error.message().find(bad.messagePart), std::string::npos) << error.message();
      EXPECT_NE(error.message().find(file_.string()), std::string::npos) << error.message();
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
    }
    EXPECT_EQ(readFile(file_), before);
  }
}

// The names in a folder, to see that a refused start leaves nothing of its own there.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory iterator gives no fixed order; sorting makes two listings comparable.
  std::ranges::sort(names);
  return names;
}

// Behind a link the refused file is another program's: the link is what the user removes, and the start leaves
// no lock file in that program's folder, nor beside a file it refuses at its own path.
TEST_F(DatabaseTest, ARefusedFileKeepsItsFolderAsItWasAndALinkIsNamed) {
  TempFolder elsewhere;
  auto other = elsewhere / "notes.db";
  // The connection is a temporary and closes here, before the folder is listed.
  Connection::open(other).executeScript("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine');");
  std::filesystem::create_symlink(other, file_);
  const auto before = namesIn(elsewhere.path());
  // The second round shows that the first refusal left nothing behind that changes the answer.
  for (int start = 0; start < 2; ++start) {
    try {
      open();
      ADD_FAILURE() << "opened another program's file";
    } catch (const StorageError& error) {
      EXPECT_EQ(error.code(), StorageError::kNotADatabase);
      // Both paths must appear: the resolved file that was judged and the link the user knows.
      EXPECT_NE(error.message().find("The database file " + other.string() + " (reached through the link " +
                                     file_.string() + ") is not this server's database"),
                std::string::npos)
          << error.message();
      EXPECT_NE(error.message().find("Remove the link " + file_.string() +
                                     " or point it at another file to start with a new database"),
                std::string::npos)
          << error.message();
      // This advice belongs to a file at the server's own path; behind a link it would send the
      // user to move another program's file.
      EXPECT_EQ(error.message().find("Move it away"), std::string::npos) << error.message();
    }
    // The lock is taken on the resolved path, so its file would appear in this folder; the failed
    // start has to remove what it created.
    EXPECT_EQ(namesIn(elsewhere.path()), before);
  }

  // Removes the link itself, not its target, so the copy below becomes a regular file at the
  // server's own path.
  std::filesystem::remove(file_);
  std::filesystem::copy_file(other, file_);
  const auto ours = namesIn(folder_.path());
  EXPECT_THROW(open(), StorageError);
  EXPECT_EQ(namesIn(folder_.path()), ours);
}

// A first start of ours cut short before its log was copied back: the file alone holds no table yet, its log
// holds them all, and the next start takes it as ours, with what it held.
TEST_F(DatabaseTest, OurDatabaseWithItsTablesStillInItsLogOpens) {
  TempFolder elsewhere;
  {
    auto running = Connection::open(elsewhere / "database.db");
    // WAL mode comes before the first table, and automatic checkpoints are off, so the migrations
    // stay in the log however long it grows.
    running.executeScript("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0");
    MigrationRunner().migrate(running);
    running.execute("INSERT INTO face_ids (id, name, temporary) VALUES (7, 'Ada', FALSE)");
    // Copied while the connection is still open: closing the last one would move the log into the
    // file and delete it. The empty suffix is the database file itself.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::copy_file(elsewhere.path().string() + "/database.db" + suffix, file_.string() + suffix);
    }
  }
  // Proves the setup: read without its log, the file shows no table. Otherwise the test would pass
  // without touching the case it is about.
  ASSERT_EQ(
      Connection::open(file_, Connection::Mode::mainFileOnly).queryValue<int>("SELECT count(*) FROM sqlite_schema"), 0);
  auto database = open();
  EXPECT_EQ(database->schemaVersion(), 18);
  auto connection = database->connections().acquire();
  // The row existed just in the log, so finding it shows that the start took the log over instead
  // of beginning an empty database.
  EXPECT_EQ(connection->queryValue<std::string>("SELECT name FROM face_ids WHERE id = 7"), "Ada");
}

// Runs `attempt` as a process that may not write the file: a child without root rights when the tests run as
// root (root writes anything), else this process after removing the write bits. Returns what it reported.
int withoutWriteAccess(const std::filesystem::path& folder, const std::filesystem::path& file,
                       const std::function<int()>& attempt) {
  if (::geteuid() != 0) {
    // The folder stays writable, so it is the check of the file that must stop the start.
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    int result = attempt();
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return result;
  }
  ::chmod(folder.c_str(), 0755);
  pid_t child = fork();
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. Called by
    // root, setuid also changes the real user, which is the one access() asks about. Exit status
    // 100 is kept for a failure here, so an attempt must not return it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(100);
    _exit(attempt());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // -1 stands for a child that did not exit normally; it cannot clash with an exit status, which
  // runs from 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DatabaseTest, ReadOnlyFileStopsWithAnAccessErrorUntouched) {
  // Creates a complete database and closes it, which frees the lock for the attempt below.
  open().reset();
  auto before = readFile(file_);
  // The result has to fit an exit status, as the attempt may run in a child: 0 is the expected
  // error, 1 a start that succeeded, 2 another text, 3 another exception.
  int result = withoutWriteAccess(folder_.path(), file_, [&] {
    try {
      Database::open(settings_, [](std::function<void()>) {});
      return 1;
    } catch (const DatabaseAccessError& error) {
      // Position 0 means that the text begins with this sentence.
      bool named = std::string(error.what())
                       .find(
                           "tavo::db::DatabaseAccessError: No write permission for the "
                           "database file " +
                           file_.string()) == 0;
      return named ? 0 : 2;
    } catch (...) {
      return 3;
    }
  });
  if (result == 100) GTEST_SKIP() << "cannot drop root rights here";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readFile(file_), before);
}

TEST(DatabaseSettingsTest, ComeFromTheConfigurationKeys) {
  auto settings = DatabaseSettings::fromConfiguration(core::Configuration::fromEntries(
      {{"db.path", "/data/projects"}, {"db.migrate-at-start", "false"}, {"tavosuite.user-dir", "\"/data\""}}));
  EXPECT_EQ(settings.path, "/data/projects");
  EXPECT_FALSE(settings.migrateAtStart);
  // Quotes in the configured value arrive unchanged; they are not stripped on this path.
  EXPECT_EQ(settings.userDataFolder, "\"/data\"");
  // With no entry for the key, the fallback is the current folder.
  EXPECT_EQ(DatabaseSettings::fromConfiguration(core::Configuration::fromEntries({})).userDataFolder, ".");
  // The suffix is appended, not swapped for an extension: "/data/my.projects" would give
  // "/data/my.projects.db".
  EXPECT_EQ(databaseFile("/data/projects"), "/data/projects.db");
}

}  // namespace
}  // namespace tavo::db
