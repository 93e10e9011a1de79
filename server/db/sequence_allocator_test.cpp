/*
 * Checks the ids that a Database's SequenceAllocator hands out, and what its sequences hold,
 * across block ends, restarts, rollbacks and threads. Every id is taken in a transaction, and
 * storedNext reads the table directly to show how far the sequence itself has moved.
 */
#include "db/sequence_allocator.h"

#include <gtest/gtest.h>

#include <set>

#include "db/storage_error.h"
#include "db/test_support.h"

namespace tavo::db {
namespace {

using testing::TempFolder;
using testing::Worker;

class SequenceAllocatorTest : public ::testing::Test {
 protected:
  // Run a second time, this acts as a restart: the folder and its data stay, the blocks in memory
  // are lost. The reset comes first so that the old database is closed before the same files are
  // opened again.
  void start() {
    database_.reset();
    database_ = Database::open(testing::testSettings(folder_), worker_.dispatcher());
  }
  std::int64_t nextId(const std::string& sequence) {
    return database_->transactions().inTransaction(
        [&](Transaction& tx) { return database_->sequences().nextId(tx, sequence); });
  }
  std::int64_t storedNext(const std::string& sequence) {
    return database_->transactions().inReadOnlyTransaction(
        [&](Transaction& tx) { return *tx.connection().queryValue<std::int64_t>("SELECT next_val FROM " + sequence); });
  }

  TempFolder folder_;
  Worker worker_;
  std::unique_ptr<Database> database_;
};

TEST_F(SequenceAllocatorTest, FirstIdsOfEachTableAndOneSequenceReadPerBlock) {
  start();
  EXPECT_EQ(nextId("project_seq"), 1);
  EXPECT_EQ(nextId("device_seq"), 10);
  EXPECT_EQ(nextId("preset_seq"), 1);
  EXPECT_EQ(nextId("face_ids_seq"), 1);
  // These 49 ids come from memory, so the stored value is still 51 afterwards. The next call reads
  // the second block and moves it to 101.
  for (std::int64_t expected = 2; expected <= 50; ++expected) EXPECT_EQ(nextId("project_seq"), expected);
  EXPECT_EQ(storedNext("project_seq"), 51);
  EXPECT_EQ(nextId("PROJECT_SEQ"), 51);  // the engine's table names ignore case, and so do the blocks
  EXPECT_EQ(storedNext("project_seq"), 101);
}

TEST_F(SequenceAllocatorTest, LeftoverIdsAreNeverUsedAfterARestart) {
  start();
  EXPECT_EQ(nextId("device_seq"), 10);
  EXPECT_EQ(nextId("project_seq"), 1);
  start();
  // The first block was 10 to 59 and only 10 was used. The restart skips the other 49.
  EXPECT_EQ(nextId("device_seq"), 60);
  EXPECT_EQ(nextId("project_seq"), 51);
  start();
  EXPECT_EQ(nextId("device_seq"), 110);
}

TEST_F(SequenceAllocatorTest, RolledBackWorkKeepsTheSequenceAdvanced) {
  start();
  EXPECT_THROW(database_->transactions().inTransaction([&](Transaction& tx) {
    EXPECT_EQ(database_->sequences().nextId(tx, "preset_seq"), 1);
    throw std::runtime_error("rolled back");
  }),
               std::runtime_error);
  EXPECT_EQ(storedNext("preset_seq"), 51);
  // Id 1 is lost with the rolled back work, but the block stays in use and goes on with 2.
  EXPECT_EQ(nextId("preset_seq"), 2);
  start();
  EXPECT_EQ(nextId("preset_seq"), 51);
}

TEST_F(SequenceAllocatorTest, ConcurrentCallersGetDistinctIdsWithoutGaps) {
  start();
  constexpr int kThreads = 4;
  constexpr int kIdsEach = 40;
  std::vector<std::vector<std::int64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  // Together the threads take 160 ids, which needs four blocks of 50, so block changes happen
  // while they compete. Each thread fills only its own vector.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIdsEach; ++i) taken[t].push_back(nextId("face_ids_seq"));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::int64_t> all;
  for (const auto& ids : taken) all.insert(ids.begin(), ids.end());
  // 160 distinct ids with lowest 1 and highest 160 leave no room for a gap.
  ASSERT_EQ(all.size(), std::size_t(kThreads * kIdsEach));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kThreads * kIdsEach);
}

TEST_F(SequenceAllocatorTest, RefusesBadNamesMissingSequencesAndReadOnlyTransactions) {
  start();
  EXPECT_THROW(nextId("project_seq; DROP TABLE project"), std::invalid_argument);
  EXPECT_THROW(nextId("no_such_seq"), StorageError);
  EXPECT_THROW(database_->transactions().inReadOnlyTransaction(
                   [&](Transaction& tx) { return database_->sequences().nextId(tx, "project_seq"); }),
               std::logic_error);
}

}  // namespace
}  // namespace tavo::db
