#include "launcher/user_data_cleaner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>

#include "core/memory_preference_store.h"
#include "launcher/config.h"
#include "launcher/test_support.h"

namespace tavo::launcher {
namespace {
namespace fs = std::filesystem;
using std::chrono::hours;
using std::chrono::seconds;
using std::chrono::system_clock;

const system_clock::time_point kNow = system_clock::from_time_t(1'800'000'000);

// A cleaner of the user-data folder `scratch`, at the fixed instant kNow.
class UserDataCleanerTest : public ::testing::Test {
 protected:
  UserDataCleanerTest() : config_(store_.node(Config::kNodePath), "") {
    config_.userDataDirectoryProperty().set(scratch_.path().string());
  }

  void file(const fs::path& path, system_clock::duration age) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    auto when = system_clock::to_time_t(kNow - std::chrono::duration_cast<seconds>(age));
    utimbuf times{when, when};
    ::utime(path.c_str(), &times);
  }
  // `count` log files, the i-th one `firstAge` + i hours old.
  void logs(int count, system_clock::duration firstAge) {
    for (int i = 0; i < count; ++i) file(logsFolder() / ("logs.log." + std::to_string(i)), firstAge + hours(i));
  }
  fs::path logsFolder() const { return scratch_.path() / "logs"; }
  UserDataCleaner cleaner() {
    return UserDataCleaner(config_, system_, [] { return kNow; });
  }

  test::ScratchFolder scratch_{"cleaner"};
  test::FakeSystemInfo system_;
  core::MemoryPreferenceStore store_;
  Config config_;
};

TEST_F(UserDataCleanerTest, KeepsTheNewestThirtyAndEverythingYoung) {
  struct Case {
    int old;
    int young;
    CleanupResult expected;
  };
  const Case cases[] = {
      {31, 0, {1, 30}},
      {0, 100, {0, 100}},
      {35, 5, {10, 30}},
  };
  for (const auto& c : cases) {
    fs::remove_all(logsFolder());
    logs(c.young, hours(1));
    for (int i = 0; i < c.old; ++i) file(logsFolder() / ("logs-old." + std::to_string(i)), hours(24 * 31 + i));
    EXPECT_EQ(cleaner().cleanLogsDirectory(), c.expected) << c.old << "+" << c.young;
  }
  // The oldest went.
  EXPECT_FALSE(fs::exists(logsFolder() / "logs-old.34"));
  EXPECT_TRUE(fs::exists(logsFolder() / "logs-old.24"));
}

TEST_F(UserDataCleanerTest, AFileExactlyAtTheCutoffStays) {
  logs(30, hours(1));
  file(logsFolder() / "logs.edge", UserDataCleaner::kMaxAge);
  file(logsFolder() / "logs.older", UserDataCleaner::kMaxAge + seconds(1));
  EXPECT_EQ(cleaner().cleanLogsDirectory(), (CleanupResult{1, 31}));
  EXPECT_TRUE(fs::exists(logsFolder() / "logs.edge"));
}

TEST_F(UserDataCleanerTest, OnlyMatchingRegularFilesCount) {
  for (const char* name : {"db_2024-01-01_10-00-00.zip", "db_x.ZIP", "DB_1.zip", "backup_db.zip", "db_1.zip.tmp"}) {
    file(scratch_.path() / name, hours(24 * 400));
  }
  fs::create_directories(scratch_.path() / "db_old.zip");
  for (const char* name : {"logs.log", "logs.log.2024-01-01", "logs-old.txt", "Logs.log", "server.log"}) {
    file(logsFolder() / name, hours(24 * 400));
  }
  file(logsFolder() / "sub" / "logs.deep", hours(24 * 400));
  for (int i = 0; i < 30; ++i) file(scratch_.path() / ("db_new" + std::to_string(i) + ".zip"), hours(1));
  for (int i = 0; i < 30; ++i) file(logsFolder() / ("logs.new" + std::to_string(i)), hours(1));

  EXPECT_EQ(cleaner().cleanDatabaseBackups(), (CleanupResult{2, 30}));
  EXPECT_EQ(cleaner().cleanLogsDirectory(), (CleanupResult{3, 30}));
  for (const char* kept : {"DB_1.zip", "backup_db.zip", "db_1.zip.tmp", "db_old.zip", "logs/Logs.log",
                           "logs/server.log", "logs/sub/logs.deep"}) {
    EXPECT_TRUE(fs::exists(scratch_.path() / kept)) << kept;
  }
  EXPECT_FALSE(fs::exists(scratch_.path() / "db_x.ZIP"));
}

TEST_F(UserDataCleanerTest, MissingLogsFolderIsCreatedAndReportsNothing) {
  test::LogCapture log;
  cleaner().clean();
  EXPECT_TRUE(fs::is_directory(logsFolder()));
  EXPECT_TRUE(log.contains("Logs cleaned up: CleanupResult[deletedFiles=0, keptFiles=0]"));
  EXPECT_TRUE(log.contains("Database backups cleaned up: CleanupResult[deletedFiles=0, keptFiles=0]"));
}

TEST_F(UserDataCleanerTest, AFileThatCannotBeDeletedIsReportedAndKept) {
  if (::geteuid() == 0) GTEST_SKIP() << "root deletes from read-only folders";
  logs(30, hours(1));
  file(logsFolder() / "logs.locked", hours(24 * 40));
  fs::permissions(logsFolder(), fs::perms::owner_write, fs::perm_options::remove);
  test::LogCapture log;
  EXPECT_EQ(cleaner().cleanLogsDirectory(), (CleanupResult{0, 31}));
  fs::permissions(logsFolder(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(log.contains("Failed to delete old file: " + (logsFolder() / "logs.locked").string() + " (logs)"));
}

TEST(CleanupResultTest, TextForm) {
  EXPECT_EQ((CleanupResult{3, 30}).toString(), "CleanupResult[deletedFiles=3, keptFiles=30]");
  EXPECT_EQ(UserDataCleaner::safeLastModifiedMillis("/no/such/file"), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace tavo::launcher
