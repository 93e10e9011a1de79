/*
 * Runs the generic writes against a real database in a temporary folder, which the fixture opens
 * anew for every test. Writes normally go through a transaction that the fixture begins, and
 * results are read back with plain SELECTs in a transaction of their own, so the checks see what
 * was committed and not what the entity object still holds. The clock is a fixture member that a
 * test moves by hand, which makes created and updated exactly comparable.
 */
#include "db/entity_store.h"

#include <gtest/gtest.h>

#include "db/storage_error.h"
#include "db/test_support.h"

namespace tavo::db {
namespace {

using testing::TempFolder;
using testing::Worker;

// The least a repository needs: an entity kind on the real tables.
class TestProject : public UserModifiableEntity {
 public:
  using UserModifiableEntity::UserModifiableEntity;
  // Stands for the columns a repository has beyond the base ones; without a value it is written as
  // NULL.
  std::optional<std::string> switcherType;
};

const EntityTable kProjects{"project", "project_seq"};
const EntityTable kDevices{"device", "device_seq"};

class EntityStoreTest : public ::testing::Test {
 protected:
  // Hands on what `work` returns, and also what it throws: the tests of failed writes rely on the
  // exception reaching them.
  template <typename Work>
  auto inTransaction(Work&& work) {
    return database_->transactions().inTransaction(std::forward<Work>(work));
  }

  void store(TestProject& project) {
    inTransaction([&] { entities_.store(project, kProjects, {{"switchertype", project.switcherType}}); });
  }

  std::optional<TestProject> load(std::int64_t id) {
    return database_->transactions().inReadOnlyTransaction([&](Transaction& tx) -> std::optional<TestProject> {
      auto row = tx.connection().prepare("SELECT " + std::string(EntityStore::kBaseColumns) +
                                         ", switchertype FROM project WHERE id = ?");
      row.bind(1, id);
      if (!row.step()) return std::nullopt;
      TestProject project;
      EntityStore::readBase(project, row);
      // The base columns take positions 0 to 3, so the column appended to them is 4.
      project.switcherType = row.get<std::optional<std::string>>(4);
      return project;
    });
  }

  std::int64_t addDevice(std::int64_t projectId) {
    TestProject device("camera");  // the base fields are all a device needs here
    inTransaction([&] { entities_.store(device, kDevices, {{"project_id", projectId}}); });
    return *device.getId();
  }

  // `table` becomes part of the SQL text, so pass only literal names.
  int count(const std::string& table) {
    return database_->transactions().inReadOnlyTransaction(
        [&](Transaction& tx) { return *tx.connection().queryValue<int>("SELECT count(*) FROM " + table); });
  }

  // The order of these members matters: the database is built from the folder and the worker, and
  // the store from the database. Destruction runs the other way round, so the database goes while
  // its folder still exists.
  TempFolder folder_;
  Worker worker_;
  std::unique_ptr<Database> database_ = Database::open(testing::testSettings(folder_), worker_.dispatcher());
  LocalDateTime now_ = *parseLocalDateTime("2024-05-01 08:00:00.250000");
  // The clock reads now_ at each call, so a test that changes now_ changes the time of the next
  // store.
  EntityStore entities_{database_->transactions(), database_->sequences(), [this] { return now_; }};
};

TEST_F(EntityStoreTest, StoringANewEntityGivesItAnIdAndBothTimes) {
  TestProject first("First");
  TestProject unnamed;
  store(first);
  store(unnamed);

  EXPECT_EQ(first.getId(), 1);
  EXPECT_EQ(unnamed.getId(), 2);
  EXPECT_EQ(first.getCreated(), now_);
  EXPECT_EQ(first.getUpdated(), now_);
  auto loaded = load(1);
  ASSERT_TRUE(loaded.has_value());
  // Compared as the base class, so switcherType plays no part.
  EXPECT_EQ(static_cast<const UserModifiableEntity&>(*loaded), first);
  EXPECT_EQ(load(2)->getName(), "");
}

TEST_F(EntityStoreTest, StoringAgainRenewsUpdatedOnly) {
  TestProject project("Before");
  store(project);
  auto created = now_;
  // Moves the clock from 08:00:00.25 to 08:01:30.25, so a renewed time cannot equal the created
  // one by chance.
  now_ += std::chrono::seconds(90);
  project.setName("After");
  project.switcherType = "ATEM";
  store(project);

  auto loaded = load(*project.getId());
  EXPECT_EQ(loaded->getId(), 1);
  EXPECT_EQ(loaded->getName(), "After");
  EXPECT_EQ(loaded->switcherType, "ATEM");
  EXPECT_EQ(loaded->getCreated(), created);
  EXPECT_EQ(loaded->getUpdated(), now_);
  EXPECT_EQ(project.getUpdated(), now_);
}

TEST_F(EntityStoreTest, WritesNeedTheCallersTransaction) {
  TestProject project("p");
  // Called on the store directly, since the fixture's own store() would begin a transaction.
  EXPECT_THROW(entities_.store(project, kProjects, {}), TransactionRequiredError);
  EXPECT_THROW(entities_.deleteAll(kProjects), TransactionRequiredError);
  EXPECT_THROW(entities_.deleteById(kProjects, 1), TransactionRequiredError);
  EXPECT_FALSE(project.getId().has_value());
}

TEST_F(EntityStoreTest, FailedInsertLeavesTheEntityNewAndRollsBack) {
  TestProject project("p");
  // device.project_id is NOT NULL
  EXPECT_THROW(inTransaction([&] {
                 entities_.store(project, kDevices, {{"project_id", std::nullopt}});
               }),
               StorageError);
  // Without an id the entity still counts as new, so storing it again would insert it and not look
  // for a row that was never kept.
  EXPECT_FALSE(project.getId().has_value());
  EXPECT_FALSE(project.getCreated().has_value());
  EXPECT_EQ(count("device"), 0);

  TestProject vanished("v");
  store(vanished);
  // Deleting by id does not touch the object, which keeps its id; the store below is therefore an
  // update that finds no row.
  inTransaction([&] { entities_.deleteById(kProjects, *vanished.getId()); });
  EXPECT_THROW(store(vanished), StorageError);
}

TEST_F(EntityStoreTest, DeletesWithinAProjectOnlyAndRespectsReferences) {
  TestProject mine("mine");
  TestProject other("other");
  store(mine);
  store(other);
  auto device = addDevice(*mine.getId());
  addDevice(*other.getId());

  inTransaction([&] {
    // The device exists but belongs to the other project: both ids have to match.
    EXPECT_FALSE(entities_.deleteByIdInProject(kDevices, device, *other.getId()));
    EXPECT_FALSE(entities_.deleteById(kDevices, 12345));
  });
  EXPECT_EQ(count("device"), 2);

  // Projects still referenced by devices cannot go in bulk; the transaction rolls back whole.
  try {
    inTransaction([&] {
      // This delete succeeds by itself. The other project's device then makes deleteAll fail, and
      // the count of 2 afterwards shows that this one was undone with it.
      entities_.deleteByIdInProject(kDevices, device, *mine.getId());
      entities_.deleteAll(kProjects);
    });
    FAIL() << "deleted referenced projects";
  } catch (const StorageError& error) {
    EXPECT_TRUE(error.isConstraintViolation());
  }
  EXPECT_EQ(count("device"), 2);

  // Once both devices are gone nothing references the projects, and the bulk delete that failed
  // above removes both.
  inTransaction([&] {
    EXPECT_EQ(entities_.deleteWhere(kDevices, {"project_id", *other.getId()}), 1);
    EXPECT_TRUE(entities_.deleteByIdInProject(kDevices, device, *mine.getId()));
    EXPECT_EQ(entities_.deleteAll(kProjects), 2);
  });
  EXPECT_EQ(count("project"), 0);
}

TEST_F(EntityStoreTest, RowsWithoutBaseFieldsAndNamesThatAreNotIdentifiers) {
  auto id = inTransaction([&] {
    return entities_.insertRow({"face_ids", "face_ids_seq"}, {{"name", "Ada"}, {"temporary", true}});
  });
  EXPECT_EQ(id, 1);
  inTransaction([&] { EXPECT_TRUE(entities_.updateRow({"face_ids", "face_ids_seq"}, id, {{"temporary", false}})); });

  EXPECT_THROW(EntityTable("project; --", "project_seq"), std::invalid_argument);
  // The column name of a condition becomes SQL text as well, so it is checked like a table name.
  EXPECT_THROW(inTransaction([&] { entities_.deleteWhere(kDevices, {"1 = 1 OR id", 1}); }), std::invalid_argument);
  EXPECT_EQ(count("face_ids"), 1);
}

}  // namespace
}  // namespace tavo::db
