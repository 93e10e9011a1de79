/*
 * Drives the device registry through creating, loading, saving, removing and shutting down
 * devices, and through its per-device lock. Tests put rows into an in-memory store, act on the
 * registry, then compare three traces: the calls the fake components logged, the queued GUI
 * updates and the rows the store saw change. Reading the log or the GUI queue with take() also
 * empties it, so many tests call it once after their setup to keep only what the step under test
 * causes. Stored rows reach the registry only through a reload.
 */
#include "devices/device_registry.h"

#include <gtest/gtest.h>

#include <thread>

#include "devices/errors.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/log_capture.h"

namespace tavo::devices {

using live::GUIUpdate;
using live::GUIUpdateType;
namespace {

using enum ComponentId;
using Events = std::vector<std::string>;

const GUIUpdate kDevicesUpdated = GUIUpdate::of(GUIUpdateType::DEVICES_UPDATED);
GUIUpdate componentsUpdated(std::int64_t id) {
  return GUIUpdate::forDevice(GUIUpdateType::COMPONENTS_UPDATED, id);
}

// gtest builds a new fixture for every test, so store, log and registry start out fresh and the
// first device created gets id 1; several tests rely on that number.
class DeviceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::registerFakeKinds(bench_.factory, bench_.log, {INPUT_NDI, PERSON_TRACKER});
    // The extra flag makes the fake react to deleted presets and devices. Its settings text is a
    // list of references: with "#5#1", deleting preset 5 leaves "#1".
    testing::registerFakeKinds(bench_.factory, bench_.log, {AUTO_CUT_AUDIO}, true);
  }
  // Writes past the registry, straight into the store, so the device exists for the registry only
  // after reloadDevicesFromDatabase().
  void storeRow(std::int64_t id, std::string name, std::string document) {
    bench_.store.addRow(DeviceRow{id, std::move(name), std::string("1"), std::move(document)});
  }
  std::shared_ptr<Device> device(std::int64_t id) { return bench_.registry.getDevice(id); }

  testing::DeviceTestBench bench_;
  // Refers into bench_, so it has to stay declared after it: members are initialised in
  // declaration order.
  DeviceRegistry& registry_ = bench_.registry;
};

TEST_F(DeviceRegistryTest, LockOfAnUnknownDeviceRunsTheActionOnceWithoutLock) {
  int runs = 0;
  EXPECT_EQ(registry_.withDeviceLock(42, [&] { return ++runs; }), 1);
  EXPECT_EQ(runs, 1);
}

TEST_F(DeviceRegistryTest, LockIsReentrantExclusiveAndReleasedOnError) {
  auto id = registry_.createDevice()->getId();
  // The inner call takes the same lock on the same thread; a lock that is not recursive would hang
  // here.
  EXPECT_EQ(registry_.withDeviceLock(id, [&] { return registry_.withDeviceLock(id, [] { return 7; }); }), 7);

  // Whether the throw released the lock shows further down: if this thread still held it, the
  // second thread would wait forever and join() would not return.
  EXPECT_THROW(registry_.withDeviceLock(id, [] { throw std::runtime_error("action failed"); }), std::runtime_error);

  long counter = 0;  // deliberately not atomic: only the lock protects it
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) registry_.withDeviceLock(id, [&] { ++counter; });
  };
  std::thread other(work);
  work();
  other.join();
  // Two threads add 20000 each. Without mutual exclusion, increments could be lost and the sum
  // would fall short of 40000.
  EXPECT_EQ(counter, 40000);
}

TEST_F(DeviceRegistryTest, CreateStoresARowAndAnnouncesTheDevice) {
  testing::LogCapture capture;
  auto created = registry_.createDevice();
  EXPECT_EQ(device(created->getId()), created);
  EXPECT_EQ(created->getSwitcherInput(), "");
  // A new row has neither switcher input nor document, while the device itself reports the missing
  // switcher input as an empty string.
  EXPECT_EQ(bench_.store.row(created->getId()),
            (DeviceRow{created->getId(), "New Device", std::nullopt, std::nullopt}));
  EXPECT_EQ(bench_.gui.take(), std::vector<GUIUpdate>{kDevicesUpdated});
  EXPECT_TRUE(capture.contains("Created new device: Device{id=1, name=New Device, components=[]}"));
}

TEST_F(DeviceRegistryTest, CreateWithoutActiveProjectChangesNothing) {
  bench_.store.setActiveProject(std::nullopt);
  try {
    registry_.createDevice();
    FAIL() << "a device needs a project";
  } catch (const IllegalStateError& error) {
    EXPECT_STREQ(error.what(), "There is no active project");
  }
  EXPECT_TRUE(registry_.getDevices().empty());
  EXPECT_TRUE(bench_.gui.take().empty());
}

TEST_F(DeviceRegistryTest, PersistSavesOnlyTheRegisteredObject) {
  storeRow(5, "Cam", "");
  registry_.reloadDevicesFromDatabase();
  auto before = device(5);
  before->setName("Renamed");
  // Saving runs under the device's lock, as removal does in the tests below.
  registry_.withDeviceLock(5, [&] { registry_.persistDevice(*before); });
  EXPECT_EQ(bench_.store.row(5)->name, "Renamed");
  // Only the last update is compared because the reload above queued its own.
  EXPECT_EQ(bench_.gui.take().back(), componentsUpdated(5));

  // The reload builds a new object for id 5. The old one still carries a known id, yet saving it
  // throws, so what counts is the object and not the id.
  registry_.reloadDevicesFromDatabase();
  try {
    registry_.persistDevice(*before);
    FAIL() << "the device of an earlier load is not managed any more";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "This device is not managed by this manager");
  }
}

TEST_F(DeviceRegistryTest, ReloadBuildsTheNewDevicesBeforeClosingTheOldOnes) {
  storeRow(1, "A", R"({"ndiInput":{"value":"old"}})");
  registry_.reloadDevicesFromDatabase();
  auto old = device(1);
  bench_.store.removeRow(1);
  storeRow(2, "B", R"({"personTracker":{"value":"p"}})");
  // An empty document is valid and gives a device without components.
  storeRow(3, "C", "");
  bench_.log->take();
  bench_.gui.take();
  testing::LogCapture capture;

  registry_.reloadDevicesFromDatabase();

  auto events = bench_.log->events();
  auto installed = std::find(events.begin(), events.end(), "PERSON_TRACKER.onInstall");
  auto closed = std::find(events.begin(), events.end(), "INPUT_NDI.onUninstall");
  // Both searches must have found something before the positions are compared; otherwise an absent
  // event, at end(), could pass or fail the order check by accident.
  ASSERT_NE(installed, events.end());
  ASSERT_NE(closed, events.end());
  EXPECT_LT(installed, closed);
  EXPECT_EQ(device(1), nullptr);
  EXPECT_EQ(registry_.getDevices().size(), 2u);
  EXPECT_EQ(device(2)->toString(), "Device{id=2, name=B, components=[PERSON_TRACKER]}");
  // Device 2 announces its tracker while it is being built. Device 3 has nothing to install and
  // closing device 1 is silent, so just the one update for the whole list follows.
  EXPECT_EQ(bench_.gui.take(), (std::vector<GUIUpdate>{componentsUpdated(2), kDevicesUpdated}));
  EXPECT_TRUE(capture.contains("Reloaded devices from database: 2"));
}

TEST_F(DeviceRegistryTest, ReloadOfAnEmptyProjectEmptiesTheRegistry) {
  registry_.createDevice();
  bench_.store.removeRow(1);
  bench_.gui.take();
  testing::LogCapture capture;
  registry_.reloadDevicesFromDatabase();
  EXPECT_TRUE(registry_.getDevices().empty());
  EXPECT_EQ(bench_.gui.take(), std::vector<GUIUpdate>{kDevicesUpdated});
  EXPECT_TRUE(capture.contains("Reloaded devices from database: 0"));
}

TEST_F(DeviceRegistryTest, FailedReloadKeepsTheDevicesItHad) {
  storeRow(1, "A", R"({"ndiInput":{"value":"a"}})");
  registry_.reloadDevicesFromDatabase();
  auto kept = device(1);
  bench_.store.removeRow(1);
  // A component that cannot be built fails the load, unlike a document that cannot be read.
  bench_.factory.registerComponent(RECORDER, []() -> std::shared_ptr<Component> { throw std::runtime_error("no"); });
  storeRow(2, "B", R"({"personTracker":{"value":"p"}})");
  storeRow(3, "C", R"({"recorder":{}})");
  bench_.log->take();
  bench_.gui.take();

  // Row 2 is built completely before row 3 throws, so the failed load leaves a finished device
  // behind that has to be closed again.
  EXPECT_THROW(registry_.reloadDevicesFromDatabase(), std::runtime_error);
  EXPECT_EQ(device(1), kept);
  EXPECT_EQ(registry_.getDevices().size(), 1u);
  auto events = bench_.log->events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "INPUT_NDI.onUninstall"), 0);
  // The tracker of the discarded device 2 is uninstalled once, while the input of the kept device
  // 1 is left running.
  EXPECT_EQ(std::count(events.begin(), events.end(), "PERSON_TRACKER.onUninstall"), 1);
  // The update for device 2 went out during building and is not taken back; no update for the
  // device list follows, since the list stayed the same.
  EXPECT_EQ(bench_.gui.take(), std::vector<GUIUpdate>{componentsUpdated(2)});
}

TEST_F(DeviceRegistryTest, RemovingADeviceUpdatesAndSavesOnlyTheDevicesThatReferToIt) {
  storeRow(1, "Removed", R"({"ndiInput":{"value":"n"}})");
  // Refers both to preset 5, which the store reports as orphaned by the removal, and to device 1
  // itself.
  storeRow(2, "Refers", R"({"audioAutoCut":{"value":"#5#1"}})");
  storeRow(3, "Unrelated", R"({"audioAutoCut":{"value":"#9"}})");
  bench_.store.setOrphanedPresets(1, {5, 6});
  registry_.reloadDevicesFromDatabase();
  bench_.log->take();
  bench_.gui.take();
  testing::LogCapture capture;

  // The pointer returned by device(1) lives until the call ends, so the reference stays valid
  // while the registry lets go of its own.
  registry_.withDeviceLock(1, [&] { registry_.removeDevice(*device(1)); });

  // Each remaining device hears of presets 5 and 6 first and of device 1 last. Device 2 goes from
  // "#5#1" to "#1" and then to empty; device 3 with "#9" gets the same three calls but changes
  // nothing, so only row 2 is written.
  EXPECT_EQ(bench_.log->take(), (Events{
                                    "INPUT_NDI.onUninstall",
                                    "AUTO_CUT_AUDIO.onPresetDeleted(5)",
                                    "AUTO_CUT_AUDIO.onSettingsChanged(#1)",
                                    "AUTO_CUT_AUDIO.onPresetDeleted(6)",
                                    "AUTO_CUT_AUDIO.onDeviceDeleted(1)",
                                    "AUTO_CUT_AUDIO.onSettingsChanged()",
                                    "AUTO_CUT_AUDIO.onPresetDeleted(5)",
                                    "AUTO_CUT_AUDIO.onPresetDeleted(6)",
                                    "AUTO_CUT_AUDIO.onDeviceDeleted(1)",
                                }));
  EXPECT_EQ(device(1), nullptr);
  EXPECT_EQ(bench_.store.row(1), std::nullopt);
  EXPECT_EQ(bench_.store.changedRows(), std::vector<std::int64_t>{2});
  // Device 2 changed its settings and was saved, but that alone sends no COMPONENTS_UPDATED.
  EXPECT_EQ(bench_.gui.take(), std::vector<GUIUpdate>{kDevicesUpdated});
  EXPECT_TRUE(capture.contains("Removed device: Device{id=1, name=Removed, components=[INPUT_NDI]}"));
  // Without the removed device's lock, the lock of an id that is gone runs actions unlocked again.
  EXPECT_EQ(registry_.withDeviceLock(1, [] { return 1; }), 1);
}

TEST_F(DeviceRegistryTest, RemovalWhoseDatabaseStepFailsLeavesTheDeviceRunning) {
  storeRow(1, "A", R"({"ndiInput":{"value":"n"}})");
  registry_.reloadDevicesFromDatabase();
  bench_.log->take();
  bench_.gui.take();
  bench_.store.setFailing(true);
  // The database step comes before anything is uninstalled or announced, so its exception leaves
  // the device registered and its component untouched.
  EXPECT_THROW(registry_.withDeviceLock(1, [&] { registry_.removeDevice(*device(1)); }), std::runtime_error);
  EXPECT_NE(device(1), nullptr);
  EXPECT_TRUE(bench_.log->take().empty());
  EXPECT_TRUE(bench_.gui.take().empty());
}

TEST_F(DeviceRegistryTest, DeletedPresetSavesOnlyDevicesThatChanged) {
  storeRow(1, "A", R"({"audioAutoCut":{"value":"#4"}})");
  storeRow(2, "B", R"({"audioAutoCut":{"value":"#8"}})");
  registry_.reloadDevicesFromDatabase();
  bench_.gui.take();
  registry_.onPresetDeleted(4);
  EXPECT_EQ(bench_.store.changedRows(), std::vector<std::int64_t>{1});
  // No device refers to preset 77, so the list of changed rows stays as the first deletion left
  // it.
  registry_.onPresetDeleted(77);
  EXPECT_EQ(bench_.store.changedRows(), std::vector<std::int64_t>{1});
  EXPECT_TRUE(bench_.gui.take().empty());
}

TEST_F(DeviceRegistryTest, DependencyListenersHearTheirDeviceOnly) {
  auto watched = registry_.createDevice();
  auto other = registry_.createDevice();
  auto listener = std::make_shared<testing::RecordingDependencyListener>(bench_.log);
  registry_.registerComponentDependencyListener(watched->getId(), listener);
  // Registering the same listener twice still gives one call per event.
  registry_.registerComponentDependencyListener(watched->getId(), listener);
  // Id 99 has no listeners; the call has no effect, and the registration under the watched device
  // stays.
  registry_.unregisterComponentDependencyListener(99, *listener);
  bench_.gui.take();

  watched->installNewDeviceComponent(INPUT_NDI, bench_.factory);
  other->installNewDeviceComponent(INPUT_NDI, bench_.factory);
  auto events = bench_.log->take();
  EXPECT_EQ(std::count(events.begin(), events.end(), "listener(1, INPUT_NDI)"), 1);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.starts_with("listener"); }), 1);
  EXPECT_EQ(bench_.gui.take(), (std::vector<GUIUpdate>{componentsUpdated(1), componentsUpdated(2)}));

  registry_.unregisterComponentDependencyListener(watched->getId(), *listener);
  watched->uninstallComponent(BaseKind::INPUT);
  events = bench_.log->take();
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.starts_with("listener"); }), 0);
}

TEST_F(DeviceRegistryTest, ListenersSurviveTheirDeviceAndGoneListenersAreSkipped) {
  auto listener = std::make_shared<testing::RecordingDependencyListener>(bench_.log);
  registry_.registerComponentDependencyListener(1, listener);
  // Nothing else owns this listener, so it is destroyed right after the call. The registry does
  // not keep listeners alive and skips those that are gone.
  registry_.registerComponentDependencyListener(1, std::make_shared<testing::RecordingDependencyListener>(bench_.log));
  // Both registrations came before any device 1 existed: they belong to the id, not to a device
  // object, and hold for whatever device is loaded under it.
  storeRow(1, "A", R"({"ndiInput":{"value":"n"}})");
  registry_.reloadDevicesFromDatabase();
  auto events = bench_.log->take();
  EXPECT_EQ(std::count(events.begin(), events.end(), "listener(1, INPUT_NDI)"), 1);
}

TEST_F(DeviceRegistryTest, ShutdownClosesDevicesButKeepsThem) {
  storeRow(1, "A", R"({"ndiInput":{"value":"n"}})");
  registry_.reloadDevicesFromDatabase();
  bench_.log->take();
  bench_.gui.take();
  registry_.shutdown();
  EXPECT_EQ(bench_.log->take(), Events{"INPUT_NDI.onUninstall"});
  // Shutdown uninstalls the components but keeps the device in the registry, and neither writes
  // rows nor sends GUI updates.
  EXPECT_EQ(registry_.getDevices().size(), 1u);
  EXPECT_TRUE(bench_.gui.take().empty());
  EXPECT_TRUE(bench_.store.changedRows().empty());
}

}  // namespace
}  // namespace tavo::devices
