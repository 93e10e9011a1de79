/*
 * Runs the backup against real SQLite databases in temporary folders and judges it by what can be
 * restored from the archive. Some tests call BackupService directly; others set backupAtStart and
 * go through Database::open, which also decides whether a start deserves an archive. The fixture
 * commits one row, and restoredNames unpacks an archive, opens the copy and reads the row back.
 * Clocks are passed in, so archive names are known beforehand. A test that reopens the fixture's
 * own file first resets database_, so that the earlier instance is closed.
 */
#include "db/backup_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <vector>

#include "db/migration_runner.h"
#include "db/project_repository.h"
#include "db/storage_error.h"
#include "db/test_support.h"
#include "testing/file_size_limit.h"

namespace tavo::db {
namespace {

using testing::LogCapture;
using testing::TempFolder;
using testing::Worker;

// The parse result is dereferenced unchecked, so the text must be one that parseLocalDateTime
// accepts, such as "2025-03-14 09:05:07".
LocalDateTime at(const char* text) {
  return *parseLocalDateTime(text);
}

struct ZipEntry {
  std::string name;
  std::string bytes;
};

// Holds each entry whole in memory. An archive that cannot be opened throws, which fails the
// calling test rather than looking like an archive without entries.
std::vector<ZipEntry> readZip(const std::filesystem::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!zip) throw std::runtime_error("cannot open " + archive.string());
  std::vector<ZipEntry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(zip, i, 0, &stat);
    // The size in the entry's record is the uncompressed one, so a buffer of that length takes the
    // content in a single read.
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, i, 0);
    zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    // The name points into memory that the open archive owns; it is copied into a std::string
    // here, before zip_close releases it.
    entries.push_back({stat.name, bytes});
  }
  zip_close(zip);
  return entries;
}

// The permissions an archive's one entry unpacks with; 0 when it keeps none for Unix.
mode_t entryPermissions(const std::filesystem::path& archive) {
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (!zip) throw std::runtime_error("cannot open " + archive.string());
  // Starts as a value other than ZIP_OPSYS_UNIX, so if the lookup fills in nothing the function
  // returns 0.
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  zip_file_get_external_attributes(zip, 0, 0, &system, &attributes);
  zip_close(zip);
  // The upper 16 bits hold the Unix mode and the mask drops the file type. A regular file with
  // 0640 is stored as 0x81A00000; shifted it is 0x81A0 (octal 100640), and masked it is 0640.
  return system == ZIP_OPSYS_UNIX ? (attributes >> 16) & 0777 : 0;
}

class BackupServiceTest : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so database_ is already open. The row is
  // committed here, which makes it the content that a good copy has to contain.
  BackupServiceTest() {
    database_->transactions().inTransaction([](Transaction& tx) {
      tx.connection().execute("INSERT INTO face_ids (id, name, temporary) VALUES (1, 'committed', FALSE)");
    });
  }

  // The names of the identities in the database that the archive holds.
  std::vector<std::string> restoredNames(const std::filesystem::path& archive) {
    // EXPECT does not end a function, so a wrong entry count is reported and the code runs on;
    // at(0) then throws on an empty list instead of reading past it.
    auto entries = readZip(archive);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.at(0).name, "database.db");
    // The name neither starts with "db_" nor ends in ".zip", so the unpacked copy is not counted
    // by the tests that list archives in this folder.
    auto restored = folder_ / "restored.db";
    testing::writeFile(restored, entries.at(0).bytes);
    auto connection = Connection::open(restored, Connection::Mode::readOnly);
    // The schema version travels inside the copy. A migration that raises the current version also
    // has to raise this number.
    EXPECT_EQ(MigrationRunner::currentVersion(connection), 18);
    std::vector<std::string> names;
    auto rows = connection.prepare("SELECT name FROM face_ids ORDER BY id");
    while (rows.step()) names.push_back(rows.get<std::string>(0));
    return names;
  }

  // Declaration order matters: members are destroyed in reverse, so the database closes before the
  // worker it dispatches to stops and before its folder is removed.
  TempFolder folder_;
  Worker worker_;
  std::unique_ptr<Database> database_ = Database::open(testing::testSettings(folder_), worker_.dispatcher());
  // A fixed time makes the archive name predictable: db_2025-03-14_09-05-07.zip.
  LocalClock clock_ = [] { return at("2025-03-14 09:05:07"); };
};

TEST_F(BackupServiceTest, WritesOneRestorableCopyNamedAfterTheTimeAndLogsIt) {
  // 0640 differs from the 0600 that unixAttributes falls back to when it cannot read the file's
  // status, so the check below shows that the real permissions were taken. They are read while
  // archiving, so they must be set before run().
  std::filesystem::permissions(database_->file(), std::filesystem::perms(0640));
  LogCapture log;
  auto archive = BackupService(database_->connections(), folder_.path().string(), clock_).run();

  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(*archive, folder_ / "db_2025-03-14_09-05-07.zip");
  EXPECT_EQ(restoredNames(*archive), std::vector<std::string>{"committed"});
  // Unpacked in place, the copy may be read and written by whom the database could, not by everyone.
  EXPECT_EQ(entryPermissions(*archive), 0640u);
  auto text = log.text();
  auto backingUp = text.find("Backing up database to " + archive->string());
  auto succeeded = text.find("Backup successful!");
  ASSERT_NE(backingUp, std::string::npos) << text;
  EXPECT_GT(succeeded, backingUp) << text;
}

// Two latches fix the order: the writer inserts and signals, the backup runs while that
// transaction is still open, and only then may the writer commit.
TEST_F(BackupServiceTest, CopyLeavesOutWorkThatHasNotCommitted) {
  std::latch written(1);
  std::latch backedUp(1);
  std::thread writer([&] {
    database_->transactions().inTransaction([&](Transaction& tx) {
      tx.connection().execute("INSERT INTO face_ids (id, name, temporary) VALUES (2, 'uncommitted', TRUE)");
      written.count_down();
      // Holds the transaction open for as long as the backup takes; a commit before that would
      // legitimately put the second row into the copy.
      backedUp.wait();
    });
  });
  written.wait();
  auto archive = BackupService(database_->connections(), folder_.path().string(), clock_).run();
  // Must come before join(), or the writer would wait for ever. Both come before the first ASSERT,
  // because an ASSERT returns from the test and destroying a thread that is still joinable ends
  // the process.
  backedUp.count_down();
  writer.join();

  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(restoredNames(*archive), std::vector<std::string>{"committed"});
}

TEST_F(BackupServiceTest, QuotedFolderLosesItsQuotes) {
  // The folder has to exist already, since libzip does not create missing folders. Its name
  // contains a space, a usual reason for quoting a path.
  std::filesystem::create_directory(folder_ / "user data");
  auto quoted = "\"" + (folder_ / "user data").string() + "\"";
  auto archive = BackupService(database_->connections(), quoted, clock_).run();
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(*archive, folder_ / "user data" / "db_2025-03-14_09-05-07.zip");
  EXPECT_TRUE(std::filesystem::exists(*archive));
}

// Checks the failure at both levels: run() turns the StorageError from writeArchive into an empty
// result and a log line, and Database::open with the same folder must not throw.
TEST_F(BackupServiceTest, FolderThatCannotBeWrittenIsLoggedAndTheStartGoesOn) {
  auto missing = folder_ / "missing";
  LogCapture log;
  EXPECT_FALSE(BackupService(database_->connections(), missing.string(), clock_).run().has_value());
  auto text = log.text();
  EXPECT_NE(text.find("Backing up database to " + (missing / "db_2025-03-14_09-05-07.zip").string()),
            std::string::npos);
  EXPECT_NE(text.find("ERROR [tavo.db]"), std::string::npos) << text;
  EXPECT_NE(text.find("Failed to backup database: "), std::string::npos) << text;
  // run() logs error.message() and not what(), whose tagged form the launcher reads as a failed
  // start.
  EXPECT_EQ(text.find("tavo::db::StorageError"), std::string::npos) << "the launcher would take the start as failed";

  database_.reset();
  auto settings = testing::testSettings(folder_);
  settings.backupAtStart = true;
  settings.userDataFolder = missing.string();
  EXPECT_NO_THROW(Database::open(settings, worker_.dispatcher()));
}

// An archive that passes the file-size limit of a service manager or container (in a child process, which ignores
// SIGXFSZ as the server does) says so as the database's own errors do, leaves nothing, and the start goes on.
TEST_F(BackupServiceTest, AnArchivePastTheFileSizeLimitNamesTheLimitAndTheStartGoesOn) {
  Bytes picture(256 * 1024);
  std::uint32_t noise = 12345;
  // A fixed seed gives the same bytes in each run, and unsigned arithmetic wraps without harm; the
  // first step leaves 87628868, whose top byte is 5. Such noise hardly compresses, so 256 KiB stay
  // well above the 96 KiB limit, whereas a uniform picture would shrink below it and the backup
  // would succeed.
  for (auto& byte : picture) byte = static_cast<std::uint8_t>((noise = noise * 1664525 + 1013904223) >> 24);
  database_->transactions().inTransaction([&](Transaction& tx) {
    tx.connection().execute("INSERT INTO face_images (face_id, data) VALUES (1, ?)", picture);
  });
  database_.reset();
  auto settings = testing::testSettings(folder_);
  settings.backupAtStart = true;
  auto archive = folder_ / "db_2025-03-14_09-05-07.zip";
  // The lambda's text comes back as child.said, so the log is captured and searched inside the
  // child. The limit of 96 * 1024 is the 98304 bytes named in the expected message.
  auto child = tavo::testing::runUnderFileSizeLimit(96 * 1024, [&] {
    LogCapture log;
    try {
      Database::open(
          settings, [](std::function<void()>) {}, clock_);
    } catch (const std::exception& error) {
      return std::string("start failed: ") + error.what();
    }
    auto text = log.text();
    auto line = text.find("Failed to backup database");
    // Cuts out the message alone, from its first word to the end of the line. Without a failure
    // line the whole log is returned, so that the mismatch explains itself.
    return line == std::string::npos ? "no failure in: " + text : text.substr(line, text.find('\n', line) - line);
  });
  // Zero means that no signal ended the child, so the limit arrived as an ordinary write error.
  EXPECT_EQ(child.signal, 0);
  // "Cannot write" is the text for a failing zip_close, the step in which libzip writes the data
  // out; the cause in front of libzip's own text comes from zipError.
  EXPECT_EQ(child.said, "Failed to backup database: Cannot write " + archive.string() +
                            ": The file-size limit of 98304 bytes was reached (Write error: File too large)");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    // Matches by prefix and not by ".zip", because libzip's temporary file carries the archive's
    // name with a suffix added. The database itself, database.db, does not match.
    if (entry.path().filename().string().starts_with("db_")) left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(BackupServiceTest, EveryStartOfTheServerLeavesAnArchive) {
  database_.reset();
  auto settings = testing::testSettings(folder_);
  settings.backupAtStart = true;
  for (const char* time : {"2025-03-14 09:05:07", "2025-03-14 09:05:09", "2025-12-01 23:59:59"}) {
    // The returned database is a temporary that closes at the end of the statement, so each start
    // finds the file released by the one before.
    Database::open(settings, worker_.dispatcher(), [time] { return at(time); });
  }
  std::vector<std::string> archives;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    if (entry.path().extension() == ".zip") archives.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order. Sorting the names also puts them in order of
  // time, as the fields run from year to second.
  std::sort(archives.begin(), archives.end());
  EXPECT_EQ(archives, (std::vector<std::string>{"db_2025-03-14_09-05-07.zip", "db_2025-03-14_09-05-09.zip",
                                                "db_2025-12-01_23-59-59.zip"}));
}

// A database file without any of the schema (gone, cut to nothing or to one byte, which the engine reads as
// empty, or a valid file without tables, as a copy or sync tool leaves), with the archives of real work beside
// it: the start says which archive to restore from, and the empty database it starts with leaves no archive that
// would push those out.
TEST_F(BackupServiceTest, ALostDatabaseNamesTheNewestBackupAndIsNotBackedUp) {
  database_.reset();
  auto settings = testing::testSettings(folder_);
  settings.backupAtStart = true;
  auto file = databaseFile(std::filesystem::absolute(settings.path));
  // Two archives are made so that the message must choose the later one, not just find one.
  Database::open(settings, worker_.dispatcher(), [] { return at("2025-03-14 09:05:07"); });
  Database::open(settings, worker_.dispatcher(), [] { return at("2025-03-15 10:00:00"); });
  const auto newest = (folder_ / "db_2025-03-15_10-00-00.zip").string();
  auto removeFiles = [&] {
    // The log and its index go too, since they belong to the removed database and must not lie
    // beside its successor. Removing a file that is not there is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  };

  struct Case {
    const char* name;
    // Loses the database; returns how the start names what it found.
    std::function<std::string()> lose;
    // Later than both archives and different in each case, so an archive made by mistake would
    // show up under its own name in the final list.
    const char* time;
  };
  // The cases run in this order on the same file: each start leaves a new empty database, which
  // the next case loses again.
  const Case cases[] = {
      {"cut to 0 bytes",
       [&] {
         std::filesystem::resize_file(file, 0);
         return std::string("is empty (0 bytes)");
       },
       "2025-03-16 08:00:00"},
      {"cut to 1 byte",
       [&] {
         std::filesystem::resize_file(file, 1);
         return std::string("holds none of the server's tables (1 byte)");
       },
       "2025-03-16 09:00:00"},
      {"missing",
       [&] {
         removeFiles();
         return std::string("is missing");
       },
       "2025-03-17 08:00:00"},
      {"a valid file without tables",
       [&] {
         removeFiles();
         // Creating and dropping a table makes the engine write a real file with a header and
         // pages; merely opening a new database would leave it at 0 bytes. The size depends on the
         // page size, so it is read from the file and not written down here.
         Connection::open(file).executeScript("CREATE TABLE scratch (x); DROP TABLE scratch;");
         return "holds none of the server's tables (" + std::to_string(std::filesystem::file_size(file)) + " bytes)";
       },
       "2025-03-18 08:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = c.lose();
    LogCapture log;
    Database::open(settings, worker_.dispatcher(), [&] { return at(c.time); });
    auto text = log.text();
    EXPECT_NE(text.find("ERROR [tavo.db]"), std::string::npos) << text;
    EXPECT_NE(text.find("The database " + file.string() + " " + state +
                        ", so the server starts with an empty one; the newest backup is " + newest),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("No backup at this start: the database holds nothing made by a user yet"), std::string::npos)
        << text;
  }
  std::vector<std::string> archives;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    if (entry.path().extension() == ".zip") archives.push_back(entry.path().filename().string());
  }
  std::sort(archives.begin(), archives.end());
  EXPECT_EQ(archives, (std::vector<std::string>{"db_2025-03-14_09-05-07.zip", "db_2025-03-15_10-00-00.zip"}));
  // The named archive must also still be usable: the row from before the loss comes back from it.
  EXPECT_EQ(restoredNames(newest), std::vector<std::string>{"committed"});
}

// Another program's database at our path, as that program left it, also while it was writing (a log and its
// index beside it, or a journal that a writer would roll back): every start, with migrations at start on or off,
// is refused with what the file holds and the newest backup, changes no byte of the file or of what lies beside
// it, and archives nothing.
TEST_F(BackupServiceTest, AnotherProgramsDatabaseIsRefusedUntouchedAndNotArchived) {
  database_.reset();
  auto settings = testing::testSettings(folder_);
  settings.backupAtStart = true;
  auto file = databaseFile(std::filesystem::absolute(settings.path));
  Database::open(settings, worker_.dispatcher(), [] { return at("2025-03-15 10:00:00"); });
  const auto newest = (folder_ / "db_2025-03-15_10-00-00.zip").string();
  // The order is relied on below: before[1] is the write-ahead log and before[3] the rollback
  // journal.
  const char* const besides[] = {"", "-wal", "-shm", "-journal"};
  auto files = [&] {
    std::vector<std::optional<std::string>> bytes;
    for (const char* suffix : besides) {
      auto path = file.string() + suffix;
      // A missing file is kept as nullopt, so a file that appears or vanishes counts as a change
      // just as altered bytes do.
      bytes.push_back(std::filesystem::exists(path) ? std::optional(testing::readFile(path)) : std::nullopt);
    }
    return bytes;
  };

  enum class State { closed, writingWithLog, writingWithJournal, firstWriteCutShort };
  for (auto state : {State::closed, State::writingWithLog, State::writingWithJournal, State::firstWriteCutShort}) {
    SCOPED_TRACE(state == State::closed               ? "closed"
                 : state == State::writingWithLog     ? "copied while it writes in WAL mode"
                 : state == State::writingWithJournal ? "copied in the middle of a transaction"
                                                      : "copied in the middle of its first transaction");
    for (const char* suffix : besides) std::filesystem::remove(file.string() + suffix);
    {
      // Declared before the connection, so the connection closes first and the folder is removed
      // after it. Except in the closed state, the other program works here and its files are
      // copied to our path.
      testing::TempFolder elsewhere;
      auto own = elsewhere / "own.db";
      auto notes = Connection::open(state == State::closed ? file : own);
      // Without automatic checkpoints the changes stay in the log, so the copied file depends on
      // it. In the other states a cache of one page makes the engine write changed pages out
      // early, which needs a journal on disk.
      notes.executeScript(state == State::writingWithLog ? "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0"
                                                         : "PRAGMA cache_size = 1");
      // Cut short in its first transaction, the file's first page is still blank and its tables are nowhere.
      if (state == State::firstWriteCutShort) notes.executeScript("BEGIN");
      notes.executeScript("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)");
      notes.execute("INSERT INTO notes (text) VALUES ('rehearsal at nine')");
      if (state != State::firstWriteCutShort) notes.executeScript("BEGIN");
      // About 300 KB of text, far more than the one-page cache holds. The surrounding BEGIN makes
      // it a single transaction.
      for (int i = 0; i < 300; ++i) notes.execute("INSERT INTO notes (text) VALUES (?)", std::string(1000, 'n'));
      if (state != State::firstWriteCutShort) notes.executeScript("COMMIT");
      if (state == State::writingWithJournal) {
        // The cache of one page spills the changed pages into the file before the transaction ends.
        notes.executeScript("BEGIN; UPDATE notes SET text = 'changed'");
      }
      // Copies while the connection is still open: closing it would fold the log into the file or
      // roll the open transaction back, and the log or journal would be gone.
      if (state != State::closed) {
        for (const char* suffix : besides) {
          if (std::filesystem::exists(own.string() + suffix)) {
            std::filesystem::copy_file(own.string() + suffix, file.string() + suffix);
          }
        }
      }
    }
    const auto before = files();
    // Checks the setup itself: without the expected log or journal beside the file, the state
    // would silently repeat the closed case.
    ASSERT_EQ(before[1].has_value(), state == State::writingWithLog);
    ASSERT_EQ(before[3].has_value(), state == State::writingWithJournal || state == State::firstWriteCutShort);
    const std::string refusal =
        state == State::firstWriteCutShort
            ? "The database file " + file.string() +
                  " is not this server's database: it cannot be read without the rollback journal " + file.string() +
                  "-journal that another program left beside it in the middle of a write; both are left as they "
                  "are. Move both away to start with a new database, or restore the newest backup " +
                  newest + " in its place"
            : "The database file " + file.string() +
                  " is not this server's database: it holds the table notes but not the server's face_embeddings, "
                  "face_ids, face_ids_seq, face_images; it is left as it is. Move it away to start with a new "
                  "database, or restore the newest backup " +
                  newest + " in its place";

    struct Start {
      const char* time;
      bool migrate;
    };
    // The second start shows that the first refusal left nothing behind that would let the file
    // pass; the third shows that the check does not depend on migrations being run.
    for (auto [time, migrate] : {Start{"2025-03-16 08:00:00", true}, Start{"2025-03-16 09:00:00", true},
                                 Start{"2025-03-16 10:00:00", false}}) {
      SCOPED_TRACE(time);
      settings.migrateAtStart = migrate;
      LogCapture capture;
      try {
        Database::open(settings, worker_.dispatcher(), [when = time] { return at(when); });
        ADD_FAILURE() << "opened another program's database";
      } catch (const StorageError& error) {
        EXPECT_EQ(error.code(), StorageError::kNotADatabase);
      }
      auto text = capture.text();
      EXPECT_NE(text.find("ERROR [tavo.db]"), std::string::npos) << text;
      EXPECT_NE(text.find(refusal), std::string::npos) << text;
      auto after = files();
      for (std::size_t i = 0; i < after.size(); ++i) {
        // Compares inside EXPECT_TRUE, because EXPECT_EQ would print the contents of both files,
        // hundreds of kilobytes, on a mismatch.
        EXPECT_TRUE(after[i] == before[i]) << "the file" << besides[i] << " changed";
      }
    }
    std::vector<std::string> archives;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      if (entry.path().extension() == ".zip") archives.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(archives, std::vector<std::string>{"db_2025-03-15_10-00-00.zip"});
    if (state == State::firstWriteCutShort) continue;  // its owner's next open rolls the write back
    // Runs after the byte comparisons, because opening the file may itself change it. With the
    // journal beside it the engine undoes the unfinished UPDATE, so the first note reads as before
    // and not "changed".
    EXPECT_EQ(Connection::open(file).queryValue<std::string>("SELECT text FROM notes WHERE id = 1"),
              "rehearsal at nine");
  }
  EXPECT_EQ(restoredNames(newest), std::vector<std::string>{"committed"});
}

// The start's own project holds work of its own: its name, its switcher and automatic cutting's settings. Changed
// in any of them it is archived at the next start; as the start wrote it, it is not.
TEST(StartBackupTest, AChangedProjectOfTheFirstStartIsArchived) {
  struct Case {
    const char* name;
    std::function<void(ProjectEntity&)> change;
    bool archived;
  };
  const Case cases[] = {
      {"as the start wrote it", [](ProjectEntity&) {}, false},
      {"renamed", [](ProjectEntity& project) { project.setName("Sunday service"); }, true},
      {"a switcher set up",
       [](ProjectEntity& project) {
         project.setSwitcherType(SwitcherType::V_MIX);
         project.setSwitcherProperties(R"({"host":"10.1.2.3","port":8099})");
       },
       true},
      {"automatic cutting set up", [](ProjectEntity& project) { project.getAutoCut().setPresetDelay(500); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    Worker worker;
    auto settings = testing::testSettings(folder);
    settings.backupAtStart = true;
    {
      // The inner scope ends before the second start, so the project is committed and this
      // database closed when the next one opens the file.
      auto database = Database::open(settings, worker.dispatcher());
      EntityStore entities{database->transactions(), database->sequences()};
      PresetRepository presets{entities};
      DeviceRepository devices{entities, presets};
      ProjectRepository projects{entities, devices, presets};
      ProjectEntity project(ProjectEntity::kNewProjectName);
      // Stores the project under the default name in a transaction of its own; the change follows
      // in a second one, as an edit made later would.
      database->transactions().inTransaction([&] { projects.persistAndFlush(project); });
      database->transactions().inTransaction([&] {
        c.change(project);
        projects.save(project);
      });
    }
    LogCapture log;
    Database::open(settings, worker.dispatcher(), [] { return at("2025-03-14 09:05:07"); });
    // Looks for the exact name under the fixed clock. The first start ran on the real time, so
    // nothing it might leave can be mistaken for this archive.
    EXPECT_EQ(std::filesystem::exists(folder / "db_2025-03-14_09-05-07.zip"), c.archived) << log.text();
  }
}

// A first start, with no archive anywhere, says nothing of a lost database.
TEST_F(BackupServiceTest, AFirstStartIsNoLoss) {
  // Created after the fixture has opened its own database, so only the log lines of the start
  // below are judged.
  LogCapture log;
  Database::open(testing::testSettings(folder_, "fresh"), worker_.dispatcher());
  EXPECT_EQ(log.text().find("ERROR"), std::string::npos) << log.text();
}

TEST(UnquoteTest, DropsOnePairOfMatchingQuotes) {
  // A lone quote stays because unquote asks for two characters; without that check its length of 1
  // minus 2 would wrap round and leave an empty text. Only the outer pair goes: of the five
  // characters ""a"" the middle three, "a", remain.
  std::vector<std::pair<std::string, std::string>> cases = {{"\"a b\"", "a b"},    {"'a'", "a"}, {"\"\"", ""},
                                                            {"\"a'", "\"a'"},      {"\"", "\""}, {"a", "a"},
                                                            {"\"\"a\"\"", "\"a\""}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(unquote(text), expected) << text;
}

}  // namespace
}  // namespace tavo::db
