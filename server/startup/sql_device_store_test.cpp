/*
 * Runs the device store against a real database, both directly and through the registry and
 * persistor stacked on it. The tests store projects, make one active, and then check what the
 * store returns and what is left in the database. Between them they cover the border between
 * projects, a device's life from creation to removal, writes that change nothing or only part of a
 * row, and rollback together with the caller.
 */
#include "startup/sql_device_store.h"

#include <gtest/gtest.h>

#include <thread>

#include "devices/component_factory.h"
#include "devices/device.h"
#include "devices/device_persistor.h"
#include "devices/device_registry.h"
#include "devices/errors.h"
#include "devices/testing/fake_component.h"
#include "live/testing/recording_gui_update_service.h"
#include "startup/testing/database_fixture.h"

namespace tavo::core {
namespace {

using devices::DeviceRow;
using enum devices::ComponentId;

// The device store on a real database, and the registry the composition root puts on it.
class SqlDeviceStoreTest : public testing::DatabaseTest {
 protected:
  // The kinds have to be registered before a test installs a component or reloads a device that
  // has one, since both build components through this factory.
  void SetUp() override { devices::testing::registerFakeKinds(factory_, events_, {INPUT_NDI, PERSON_TRACKER}); }
  // Reads the column with plain SQL because DeviceRow does not carry the update time.
  std::optional<std::string> storedUpdated(std::int64_t deviceId) {
    return database_->transactions().inReadOnlyTransaction([&](db::Transaction& tx) {
      return tx.connection().queryValue<std::string>("SELECT updated FROM device WHERE id = ?", deviceId);
    });
  }

  // Declaration order matters from here on: the persistor is built from the store and the factory,
  // and the registry from the persistor, so each must be declared after what it uses.
  SqlDeviceStore store_{database_->transactions(), projects_, devices_, *activeProject_};
  std::shared_ptr<devices::testing::EventLog> events_ = std::make_shared<devices::testing::EventLog>();
  devices::ComponentFactory factory_;
  devices::DevicePersistor persistor_{store_, factory_};
  live::testing::RecordingGUIUpdateService gui_;
  devices::DeviceRegistry registry_{persistor_, gui_};
};

// A project with a device is stored but not made active, so the empty results come from the
// missing active project and not from an empty database.
TEST_F(SqlDeviceStoreTest, WithoutActiveProjectThereIsNothingToReachOrCreate) {
  auto other = storeProject("Other", {"Cam"});
  EXPECT_EQ(store_.activeProjectId(), std::nullopt);
  EXPECT_EQ(store_.findDeviceInActiveProject(*other.getDevices()[0].getId()), std::nullopt);
  EXPECT_THROW(registry_.createDevice(), devices::IllegalStateError);
  EXPECT_THROW(registry_.reloadDevicesFromDatabase(), devices::IllegalStateError);
}

TEST_F(SqlDeviceStoreTest, RowsAreThoseOfTheActiveProjectOnly) {
  auto mine = storeProject("Mine", {"A", "B"});
  auto theirs = storeProject("Theirs", {"C"});
  activeProject_->setActiveProject(mine);
  EXPECT_EQ(store_.activeProjectId(), mine.getId());

  auto rows = store_.devicesOfProject(*mine.getId());
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  // Sorted because the test is about which rows come back, not their order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
  // Listing by project id also works for a project that is not active; only the lookups by device
  // id are confined to the active one.
  EXPECT_EQ(store_.devicesOfProject(*theirs.getId()).size(), 1u);
  EXPECT_TRUE(store_.devicesOfProject(-5).empty());

  // The other project's device is refused in three ways: the lookup finds nothing, the write
  // throws and the delete returns an empty list. The final read under its own project shows that
  // neither the write nor the delete reached it.
  auto theirDevice = *theirs.getDevices()[0].getId();
  EXPECT_EQ(store_.findDeviceInActiveProject(theirDevice), std::nullopt);
  EXPECT_THROW(store_.writeDevice(theirDevice, "Stolen", std::nullopt, std::nullopt), devices::IllegalStateError);
  EXPECT_TRUE(store_.deleteDeviceDeletingOrphanedPresets(theirDevice, *mine.getId()).empty());
  EXPECT_EQ(devices_.findById(theirDevice, *theirs.getId())->getName(), "C");
}

TEST_F(SqlDeviceStoreTest, TheRegistryCreatesSavesReloadsAndDeletesThroughIt) {
  activeProject_->init();
  auto device = registry_.createDevice();
  auto id = device->getId();
  auto row = store_.findDeviceInActiveProject(id);
  // A fresh device has neither a switcher input nor a component document; both stay null until the
  // first save that sets them.
  EXPECT_EQ(row, (DeviceRow{id, "New Device", std::nullopt, std::nullopt}));

  device->setName("Stage");
  device->setSwitcherInput("2");
  device->installNewDeviceComponent(INPUT_NDI, factory_);
  registry_.persistDevice(*device);
  row = store_.findDeviceInActiveProject(id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "Stage");
  EXPECT_EQ(row->switcherInput, "2");
  ASSERT_TRUE(row->components);
  EXPECT_NE(row->components->find("ndiInput"), std::string::npos);

  registry_.reloadDevicesFromDatabase();
  auto reloaded = registry_.getDevice(id);
  ASSERT_TRUE(reloaded);
  // The reload builds new objects instead of refreshing old ones, so a pointer held from before no
  // longer is the registry's device. Both pointers are alive here, which makes comparing them
  // meaningful.
  EXPECT_NE(reloaded, device);
  EXPECT_EQ(reloaded->getName(), "Stage");
  EXPECT_TRUE(reloaded->getComponent(devices::BaseKind::INPUT));

  registry_.removeDevice(*reloaded);
  EXPECT_EQ(store_.findDeviceInActiveProject(id), std::nullopt);
}

TEST_F(SqlDeviceStoreTest, AnUnchangedWriteKeepsTheRowAndAMissingDocumentKeepsTheStoredOne) {
  auto project = storeProject("P");
  activeProject_->setActiveProject(project);
  auto id = store_.addDevice(*project.getId(), "Cam");
  store_.writeDevice(id, "Cam", std::string("1"), std::string(R"({"ndiInput":{"value":"a"}})"));
  auto updated = storedUpdated(id);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a new write would carry a later time
  store_.writeDevice(id, "Cam", std::string("1"), std::string(R"({"ndiInput":{"value":"a"}})"));
  EXPECT_EQ(storedUpdated(id), updated);
  // Renaming with null components must leave the document from the first write in place, while the
  // switcher input is passed again because null would clear it.
  store_.writeDevice(id, "Cam 2", std::string("1"), std::nullopt);
  EXPECT_EQ(store_.findDeviceInActiveProject(id),
            (DeviceRow{id, "Cam 2", std::string("1"), std::string(R"({"ndiInput":{"value":"a"}})")}));
}

TEST_F(SqlDeviceStoreTest, WritesJoinTheCallersTransaction) {
  auto project = storeProject("P");
  activeProject_->setActiveProject(project);
  // The exception comes after addDevice has returned. Had addDevice committed a transaction of its
  // own, the device would survive the rollback and show up in the list below.
  EXPECT_THROW(store_.inTransaction([&] {
    store_.addDevice(*project.getId(), "Rolled back");
    throw std::runtime_error("later failure");
  }),
               std::runtime_error);
  EXPECT_TRUE(store_.devicesOfProject(*project.getId()).empty());
}

}  // namespace
}  // namespace tavo::core
