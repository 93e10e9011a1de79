/*
 * Runs the recovery service against fake components, a fake switcher and a fake AutoCut, and
 * checks the stored record, the log lines and what ends up enabled. A test usually adds device
 * rows, loads them into the registry, fills the record and then calls service(), which stands for
 * one start of the server. Calling service() again on the same store plays the next start, since
 * the new object reads the record afresh. Later tests use real preference files and check the
 * device entries' equality, hash and JSON form directly.
 */
#include "startup/recovery_service.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/base64.h"
#include "core/disabled_analytics_service.h"
#include "core/file_preference_store.h"
#include "core/memory_preference_store.h"
#include "db/test_support.h"
#include "devices/testing/device_test_bench.h"
#include "devices/testing/log_capture.h"
#include "startup/testing/fake_services.h"

namespace tavo::core {
namespace {

using devices::DeviceRow;
using enum devices::ComponentId;
using devices::testing::LogCapture;

// Fills the INPUT and TRACKER slots of a device, the two that most tests look at.
constexpr const char* kNdiAndTracker = R"({"ndiInput":{"value":"a"},"personTracker":{"value":"b"}})";

// A component whose enabling fails, as a component with a broken device would.
class FailingComponent final : public devices::testing::FakeComponent {
 public:
  using FakeComponent::FakeComponent;
  // Recovery calls restoreEnabled(), and the test below expects this text in the log, so the
  // fake's restoreEnabled() has to end up here.
  void setEnabled(bool) override { throw std::runtime_error("camera unreachable"); }
};

// The recovery service on a registry of fake components, with the preferences in memory unless a test
// brings its own store. Each service() call is one run of the server on the same record.
class RecoveryServiceTest : public ::testing::Test {
 protected:
  // Kinds must be registered before loadDevices() builds components from the rows. AUTO_CUT_AUDIO
  // is registered by hand, with its own settings reader, because it needs the failing component
  // instead of the ordinary fake.
  void SetUp() override {
    devices::testing::registerFakeKinds(bench_.factory, bench_.log, {INPUT_NDI, INPUT_MJPEG, PERSON_TRACKER});
    bench_.factory.registerComponent(AUTO_CUT_AUDIO, [log = bench_.log]() -> std::shared_ptr<devices::Component> {
      return std::make_shared<FailingComponent>(AUTO_CUT_AUDIO, log);
    });
    bench_.factory.registerSettingsReader(AUTO_CUT_AUDIO, devices::testing::FakeSettings::reader(AUTO_CUT_AUDIO));
  }

  // Each call replaces both the preferences and the service, so a reference returned earlier
  // dangles afterwards. The database name matters only where the record already names one or where
  // save() writes it.
  RecoveryService& service(PreferenceStore* store = nullptr, std::string database = "/data/projects.db") {
    store = store ? store : &store_;
    preferences_ = std::make_unique<preferences::PreferencesService>(*store, analytics_);
    service_ = std::make_unique<RecoveryService>(*store, bench_.registry, switcher_, autoCut_, *preferences_,
                                                 switcherInitialization_, RecoveryService::kDefaultSwitcherWait,
                                                 std::move(database));
    return *service_;
  }
  // Goes straight to the store, so looking at the record does not trigger the service's first-use
  // read and its unclean mark.
  PreferenceNode& record() { return store_.node(RecoveryService::kNodePath); }
  // Recovery expects Base64 around the JSON. Tests of broken text put the raw value themselves.
  void storeSources(const std::string& json) { record().put("sources", encodeBase64(json)); }
  // Undoes the Base64 step, so the result can go straight into decodeDevices().
  std::optional<std::string> sources() {
    auto text = record().get("sources");
    if (!text) return std::nullopt;
    auto bytes = decodeBase64(*text);
    return std::string(bytes->begin(), bytes->end());
  }
  // Only adds the row; the registry knows the device after the next loadDevices().
  void addDevice(std::int64_t id, const std::string& document) {
    bench_.store.addRow(DeviceRow{id, "Cam " + std::to_string(id), std::string(""), document});
  }
  // Tests also call this between runs to get components that are switched off again, as after a
  // process restart. Without it an earlier run's enabled component would pass for a recovered one.
  void loadDevices() { bench_.registry.reloadDevicesFromDatabase(); }
  // Looks at the slot, not the kind, and an empty slot counts as not enabled. The device itself
  // must exist.
  bool enabled(std::int64_t deviceId, devices::BaseKind kind) {
    auto component = bench_.registry.getDevice(deviceId)->getComponent(kind);
    return component && component->isEnabled();
  }

  devices::testing::DeviceTestBench bench_;
  MemoryPreferenceStore store_;
  DisabledAnalyticsService analytics_;
  testing::FakeSwitcherService switcher_;
  testing::FakeAutoCutService autoCut_;
  testing::FakeSwitcherInitialization switcherInitialization_;
  std::unique_ptr<preferences::PreferencesService> preferences_;
  // Declared last so that it is destroyed first, while the stores, fakes and preferences it refers
  // to still exist.
  std::unique_ptr<RecoveryService> service_;
};

// With no keys stored, the last stop counts as graceful and recovery still runs, so the
// reactivation preference must be on by default.
TEST_F(RecoveryServiceTest, FirstStartFindsNothingToRecoverAndMarksTheRunUnclean) {
  LogCapture log;
  service().recover();
  EXPECT_TRUE(log.contains("Last shutdown was graceful."));
  EXPECT_TRUE(log.contains("No recovery available."));
  EXPECT_FALSE(log.contains("Recovery failed."));
  EXPECT_EQ(record().get("graceful"), "false");
  EXPECT_EQ(record().get("recovering"), "false");
  // The single flush is the one at the end of runRecovery(); marking the run as unclean does not
  // flush.
  EXPECT_EQ(store_.flushCount(RecoveryService::kNodePath), 1);
  EXPECT_EQ(switcher_.connectCalls(), 0);
  EXPECT_EQ(autoCut_.starts, 0);
}

TEST_F(RecoveryServiceTest, ARecordOfAnotherDatabaseIsLeftAloneAndOneOfNoneIsTakenAsOurs) {
  addDevice(1, kNdiAndTracker);
  struct Case {
    std::optional<std::string> database;
    bool recovers;
  };
  for (auto [database, recovers] :
       {Case{"/other/projects.db", false}, Case{"/data/projects.db", true}, Case{std::nullopt, true}}) {
    SCOPED_TRACE(database.value_or("<none>"));
    MemoryPreferenceStore store;
    auto& node = store.node(RecoveryService::kNodePath);
    // An unclean stop takes the preference out of the decision, so only the database name can
    // prevent recovery here.
    node.put("graceful", "false");
    node.put("sources", encodeBase64(R"([{"id":1,"enabledComponents":["INPUT_NDI"]}])"));
    if (database) node.put("database", *database);
    loadDevices();
    LogCapture log;
    service(&store).recover();
    EXPECT_EQ(enabled(1, devices::BaseKind::INPUT), recovers);
    EXPECT_EQ(log.contains("Not recovering: the recovery record belongs to the database /other/projects.db, "
                           "this server uses /data/projects.db"),
              !recovers);
    // Shows that the device was there to recover, so a skipped case was skipped because of the
    // database name.
    EXPECT_FALSE(log.contains("not found"));
  }
  // Uses the fixture's own store, whose record names no database until this save.
  service().save();
  EXPECT_EQ(record().get("database"), "/data/projects.db");
}

// Each case starts from a fresh store and the same device list, so the only differences are the
// two marks and the preference.
TEST_F(RecoveryServiceTest, DecidesFromTheRecordAndThePreference) {
  struct Case {
    std::optional<std::string> graceful;
    std::optional<std::string> recovering;
    bool reactivate;
    bool recovers;
    const char* line;
  };
  // "TRUE" and "True" show that case does not matter. "not a boolean" falls back to the default
  // for graceful, which is true, so with the preference off nothing is recovered. A true
  // recovering mark wins over both other inputs.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, true, "Last shutdown was graceful."},
      {"true", "false", true, true, "Re-enabled component"},
      {"TRUE", std::nullopt, false, false,
       "Not recovering since last shutdown was graceful and reactivating components by default is disabled"},
      {"false", "false", false, true, "Last shutdown was not graceful, likely a crash happened."},
      {"not a boolean", std::nullopt, false, false, "Not recovering since last shutdown was graceful"},
      {"false", "true", true, false, "Recovery disabled because last crash happened during recovery"},
      {"true", "True", true, false, "Recovery disabled because last crash happened during recovery"},
  };
  addDevice(1, kNdiAndTracker);
  for (const auto& [graceful, recovering, reactivate, recovers, line] : cases) {
    SCOPED_TRACE(graceful.value_or("<none>") + "/" + recovering.value_or("<none>") + "/" + std::to_string(reactivate));
    MemoryPreferenceStore store;
    auto& node = store.node(RecoveryService::kNodePath);
    if (graceful) node.put("graceful", *graceful);
    if (recovering) node.put("recovering", *recovering);
    node.put("sources", encodeBase64(R"([{"id":1,"enabledComponents":["INPUT_NDI"]}])"));
    loadDevices();
    LogCapture log;
    auto& recovery = service(&store);
    // Has to come after service(), which creates preferences_ on this case's store, and before
    // recover(), which reads the flag.
    preferences_->saveFlag(preferences::Flag::REACTIVATE_COMPONENTS_ON_STARTUP, reactivate);
    recovery.recover();

    EXPECT_EQ(enabled(1, devices::BaseKind::INPUT), recovers);
    EXPECT_TRUE(log.contains(line));
    // Holds in the skipped cases too, because the run is marked on first use and not by the
    // recovery work.
    EXPECT_EQ(node.get("graceful"), "false");
    // Only the skipped branches that found a stale mark, and every recovery, clear and flush it.
    bool flushes = recovers || (recovering && *recovering != "false");
    // Worked through: "false"/"true" finds a stale mark and flushes once, while "TRUE" with no
    // mark and the preference off returns early and flushes zero times.
    EXPECT_EQ(store.flushCount(RecoveryService::kNodePath), flushes ? 1 : 0);
    // In the other cases the mark may never have been written, so there is no value to expect.
    if (flushes) {
      EXPECT_EQ(node.get("recovering"), "false");
    }
  }
}

TEST_F(RecoveryServiceTest, ReEnablesOnlyTheStoredKindsOfDevicesThatStillExist) {
  addDevice(1, kNdiAndTracker);
  addDevice(2, R"({"mjpegInput":{"value":"m"}})");
  addDevice(3, kNdiAndTracker);
  loadDevices();
  // Each entry covers one mismatch: device 1 lists a RECORDER it does not have, device 2 now holds
  // another kind in the input slot, device 9 does not exist, and device 3 has nothing enabled plus
  // an unknown key.
  storeSources(R"([{"id":1,"enabledComponents":["INPUT_NDI","PERSON_TRACKER","RECORDER"]},)"
               R"({"id":2,"enabledComponents":["INPUT_NDI"]},)"
               R"({"id":9,"enabledComponents":["INPUT_NDI"]},)"
               R"({"id":3,"enabledComponents":[],"note":"ignored"}])");
  LogCapture log;
  service().recover();

  EXPECT_TRUE(enabled(1, devices::BaseKind::INPUT));
  EXPECT_TRUE(enabled(1, devices::BaseKind::TRACKER));
  EXPECT_FALSE(enabled(2, devices::BaseKind::INPUT)) << "an MJPEG input is not the NDI input that was saved";
  EXPECT_FALSE(enabled(3, devices::BaseKind::INPUT));
  // The two are INPUT_NDI and PERSON_TRACKER of device 1; no other entry may add a line.
  EXPECT_EQ(log.matching("Re-enabled component ").size(), 2u);
  EXPECT_TRUE(log.contains("Re-enabled component NDIInputComponent for device Device{id=1"));
  EXPECT_TRUE(log.contains("Recovered device with id 9 not found"));
  // The closing line appears for a missing device as well, after the "not found" warning.
  EXPECT_TRUE(log.contains("Recovered device: RecoveryDeviceDto[id=9, enabledComponents=[INPUT_NDI]]"));
  EXPECT_TRUE(log.contains("Recovered device: RecoveryDeviceDto[id=3, enabledComponents=[]]"));
  EXPECT_TRUE(log.contains("Device recovery complete."));
}

// The kinds after a failing one still start: left off, the next save would record them as switched off.
TEST_F(RecoveryServiceTest, AComponentThatFailsToEnableStopsOnlyItself) {
  // The failing kind is stored between two working ones, so the tracker proves that the loop went
  // on after the exception.
  addDevice(1, R"({"ndiInput":{"value":"a"},"audioAutoCut":{"value":"x"},"personTracker":{"value":"b"}})");
  addDevice(2, kNdiAndTracker);
  loadDevices();
  // If the component were missing, recovery would skip it silently and the test would pass without
  // any failure having happened.
  ASSERT_NE(bench_.registry.getDevice(1)->getComponent(devices::BaseKind::AUTO_CUT), nullptr);
  storeSources(R"([{"id":1,"enabledComponents":["INPUT_NDI","AUTO_CUT_AUDIO","PERSON_TRACKER"]},)"
               R"({"id":2,"enabledComponents":["PERSON_TRACKER"]}])");
  LogCapture log;
  service().recover();

  EXPECT_TRUE(enabled(1, devices::BaseKind::INPUT));
  EXPECT_TRUE(enabled(1, devices::BaseKind::TRACKER)) << "kinds after the failing one start too";
  EXPECT_TRUE(enabled(2, devices::BaseKind::TRACKER));
  EXPECT_TRUE(log.contains("Could not recover device: RecoveryDeviceDto[id=1"));
  EXPECT_TRUE(log.contains("camera unreachable"));
  EXPECT_TRUE(log.contains("Device recovery complete."));
}

// Separates text that yields no bytes, which counts as no record, from bytes that are no valid
// record, which end the whole recovery.
TEST_F(RecoveryServiceTest, UnreadableSources) {
  struct Case {
    const char* storedText;  // raw, not encoded here
    bool recoversTheRest;
    const char* line;
  };
  // The first three cases leave recoverDevices() by its early return, so the switcher and AutoCut
  // follow. The last three throw while decoding, and both are skipped.
  const Case cases[] = {
      {"", true, "No recovery available."},
      {"not base64!", true, "No recovery available."},
      {"e30", true, "No recovery available."},      // unpadded
      {"bm90IGpzb24=", false, "Recovery failed."},  // "not json"
      {"eyJpZCI6MX0=", false, "Recovery failed."},  // {"id":1}: no array
      {"W3siaWQiOjEsImVuYWJsZWRDb21wb25lbnRzIjpbIk5PX1NVQ0hfS0lORCJdfV0=", false, "Recovery failed."},
  };
  addDevice(1, kNdiAndTracker);
  for (const auto& [storedText, recoversTheRest, line] : cases) {
    SCOPED_TRACE(storedText);
    MemoryPreferenceStore store;
    auto& node = store.node(RecoveryService::kNodePath);
    node.put("sources", storedText);
    // The switcher and AutoCut are requested in every case so that they show whether recovery went
    // on after the device step.
    node.put("switcher", "true");
    node.put("autocut", "true");
    // connect() on the fake fails without a prior init, which would hide whether recovery had
    // reached it.
    switcher_.init(switcher::SwitcherDriver::SIMULATOR);
    // The fakes are shared by all cases, so the count starts again here and the connection is
    // dropped at the end of the loop.
    autoCut_.starts = 0;
    loadDevices();
    LogCapture log;
    service(&store).recover();

    EXPECT_TRUE(log.contains(line));
    EXPECT_FALSE(enabled(1, devices::BaseKind::INPUT));
    EXPECT_EQ(switcher_.isConnected(), recoversTheRest);
    EXPECT_EQ(autoCut_.starts, recoversTheRest ? 1 : 0);
    // A caught failure is no crash: the mark is cleared in all six cases, so the next start may
    // recover.
    EXPECT_EQ(node.get("recovering"), "false");
    switcher_.setConnected(false);
  }
}

// The fake switcher is initialised only from within the wait, so a successful connection proves
// that recovery waits before it connects.
TEST_F(RecoveryServiceTest, TheSwitcherIsReconnectedOnceItsInitialisationHasRun) {
  record().put("switcher", "true");
  // The initialisation that start-up handed to a worker completes while recovery waits for it.
  switcherInitialization_.onAwait = [&](std::chrono::nanoseconds) {
    switcher_.init(switcher::SwitcherDriver::ATEM);
    return true;
  };
  LogCapture log;
  service().recover();
  EXPECT_TRUE(log.contains("Re-connecting switcher"));
  EXPECT_TRUE(switcher_.isConnected());
  // Exactly one wait, with the default of 5 seconds passed on as nanoseconds.
  EXPECT_EQ(switcherInitialization_.waits,
            std::vector<std::chrono::nanoseconds>{RecoveryService::kDefaultSwitcherWait});
}

TEST_F(RecoveryServiceTest, SwitcherFailuresAreWarningsAndAutoCutStillStarts) {
  struct Case {
    bool initialised;
    std::optional<std::string> connectError;
    const char* cause;
  };
  const Case cases[] = {
      {false, std::nullopt, "Switcher is null. Call init first"},
      {true, "connection refused", "connection refused"},
  };
  for (const auto& [initialised, connectError, cause] : cases) {
    SCOPED_TRACE(cause);
    // A new switcher for each case, since an initialised one from an earlier case could not stand
    // for a missing one.
    testing::FakeSwitcherService switcher;
    if (initialised) switcher.init(switcher::SwitcherDriver::OBS);
    switcher.connectError = connectError;
    MemoryPreferenceStore store;
    store.node(RecoveryService::kNodePath).put("switcher", "true");
    store.node(RecoveryService::kNodePath).put("autocut", "true");
    // Returning false plays a wait that timed out; connecting is still attempted, which is how
    // both causes reach the log.
    switcherInitialization_.onAwait = [](std::chrono::nanoseconds) { return false; };
    preferences::PreferencesService preferences(store, analytics_);
    // Built without a database name. The record names none either, so the ownership check lets it
    // through.
    RecoveryService recovery(store, bench_.registry, switcher, autoCut_, preferences, switcherInitialization_);
    autoCut_.starts = 0;
    LogCapture log;
    recovery.recover();
    EXPECT_TRUE(log.contains("Switcher initialisation still pending"));
    EXPECT_TRUE(log.contains("Recovery of switcher connection failed."));
    EXPECT_TRUE(log.contains(cause));
    EXPECT_TRUE(log.contains("Re-enabling AutoCut"));
    EXPECT_EQ(autoCut_.starts, 1);
    // This is the message of the outer catch in runRecovery(); its absence shows that the switcher
    // failure was handled further in.
    EXPECT_FALSE(log.contains("Recovery failed."));
  }
}

// The two failures come from separate try blocks, so the failed AutoCut start does not prevent the
// flush attempt, and both messages must appear.
TEST_F(RecoveryServiceTest, AutoCutFailureAndFlushFailureAreLogged) {
  record().put("autocut", "true");
  autoCut_.startError = "no switcher";
  store_.failFlushes(true, "disk full");
  LogCapture log;
  service().recover();
  EXPECT_TRUE(log.contains("Recovery failed. no switcher"));
  EXPECT_TRUE(log.contains("Flushing preferences failed. disk full"));
  // The put comes before the flush, so the store holds the cleared value even though writing it
  // out failed.
  EXPECT_EQ(record().get("recovering"), "false");
}

TEST_F(RecoveryServiceTest, SaveRecordsEnabledComponentsSwitcherAndAutoCutWithoutFlushing) {
  addDevice(4, kNdiAndTracker);
  addDevice(5, R"({"mjpegInput":{"value":"m"}})");
  loadDevices();
  // Only the tracker of device 4 is switched on; its input and the whole of device 5 stay off and
  // must not be listed as enabled.
  bench_.registry.getDevice(4)->getComponent(devices::BaseKind::TRACKER)->setEnabled(true);
  switcher_.init(switcher::SwitcherDriver::SIMULATOR);
  switcher_.connect();
  autoCut_.running = true;
  LogCapture log;
  service().save();

  auto saved = RecoveryService::decodeDevices(*sources());
  // The vectors are compared element by element, so sorting by id keeps the registry's device
  // order out of the test.
  std::sort(saved.begin(), saved.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  // Device 5 is expected with an empty list, not left out.
  EXPECT_EQ(saved, (std::vector<RecoveryDeviceDto>{{4, {PERSON_TRACKER}}, {5, {}}}));
  EXPECT_EQ(record().get("switcher"), "true");
  EXPECT_EQ(record().get("autocut"), "true");
  EXPECT_TRUE(log.contains("Recovery state saved"));
  // Neither save() nor the first-use mark flushes.
  EXPECT_EQ(store_.flushCount(RecoveryService::kNodePath), 0);
}

TEST_F(RecoveryServiceTest, SaveWithoutDevicesStoresAnEmptyListThatRecoversNothing) {
  service().save();
  // The Base64 form of "[]", so a save without devices still stores a value.
  EXPECT_EQ(record().get("sources"), "W10=");
  EXPECT_EQ(record().get("switcher"), "false");
  EXPECT_EQ(record().get("autocut"), "false");
  LogCapture log;
  // The first service left graceful=false when it saved, so this start counts as following a crash
  // and recovers whatever the preference says.
  service().recover();
  // An empty list completes normally, unlike a missing record, which logs "No recovery available."
  EXPECT_TRUE(log.contains("Device recovery complete."));
  EXPECT_FALSE(log.contains("Re-enabled component"));
}

TEST_F(RecoveryServiceTest, ARecordTooLargeForTheStoreChangesNoKey) {
  // With nothing enabled an entry takes 31 to 33 characters, such as
  // {"id":1,"enabledComponents":[]}. The 300 entries make 10093 characters of JSON and 13460 of
  // Base64, more than the store accepts for one value.
  for (std::int64_t id = 1; id <= 300; ++id) addDevice(id, kNdiAndTracker);
  loadDevices();
  // The preset switcher and AutoCut values are the opposite of what save() would write here, so a
  // partial save would show.
  record().put("sources", "W10=");
  record().put("switcher", "true");
  record().put("autocut", "true");
  LogCapture log;
  service().save();
  // The device list is the first value save() puts, so its rejection leaves before the other keys
  // are reached.
  EXPECT_TRUE(log.contains("Could not serialize devices for recovery."));
  EXPECT_EQ(record().get("sources"), "W10=");
  EXPECT_EQ(record().get("switcher"), "true");
  EXPECT_EQ(record().get("autocut"), "true");
}

TEST_F(RecoveryServiceTest, ShutdownMarksACleanStopAndSurvivesAFailingFlush) {
  auto& recovery = service();
  recovery.recover();
  LogCapture log;
  recovery.onShutdown();
  EXPECT_TRUE(log.contains("Gracefully shutting down."));
  EXPECT_EQ(record().get("graceful"), "true");
  // One flush from the end of recovery and one from the shutdown.
  EXPECT_EQ(store_.flushCount(RecoveryService::kNodePath), 2);

  store_.failFlushes(true, "read-only file system");
  // This is a new run on the same store, which ends the life of the object behind recovery; that
  // reference must not be used from here on.
  EXPECT_NO_THROW(service().onShutdown());
  EXPECT_TRUE(log.contains("read-only file system"));
}

// Plays two starts after a crash in recovery: the first only clears the mark, the second recovers.
TEST_F(RecoveryServiceTest, ACrashDuringRecoverySkipsOneStartOnly) {
  addDevice(1, kNdiAndTracker);
  loadDevices();
  storeSources(R"([{"id":1,"enabledComponents":["INPUT_NDI"]}])");
  // What a process that died inside the recovery work leaves behind.
  record().put("graceful", "false");
  record().put("recovering", "true");

  LogCapture log;
  service().recover();
  EXPECT_TRUE(log.contains("Recovery disabled because last crash happened during recovery"));
  EXPECT_FALSE(enabled(1, devices::BaseKind::INPUT));
  // Cleared by the skipping branch itself, which is what lets the second start get past the first
  // check.
  EXPECT_EQ(record().get("recovering"), "false");

  // That run ended without a clean stop too, so the next start recovers again.
  loadDevices();
  // The first start has already logged the same "not graceful" line, so without clearing, the
  // check below could pass on old text.
  log.clear();
  service().recover();
  EXPECT_TRUE(log.contains("Last shutdown was not graceful, likely a crash happened."));
  EXPECT_TRUE(enabled(1, devices::BaseKind::INPUT));
}

// Three runs share one folder: the first is killed after a save, the second recovers and stops
// cleanly, and the third finds a clean stop with the preference off.
TEST_F(RecoveryServiceTest, TheRecordOutlivesTheProcessInRealFiles) {
  db::testing::TempFolder folder;
  addDevice(1, kNdiAndTracker);
  loadDevices();
  // Enabled before the save, so the first run's record lists INPUT_NDI for device 1.
  bench_.registry.getDevice(1)->getComponent(devices::BaseKind::INPUT)->setEnabled(true);
  {
    FilePreferenceStore store(folder.path());
    service(&store).recover();
    service_->save();
    service_.reset();  // killed: no onShutdown, no flush since the save
  }
  // Switches the input off in memory, so finding it enabled in the second run can only come from
  // the files.
  loadDevices();
  {
    // A new store object on the same folder has to read what the first one left there.
    FilePreferenceStore store(folder.path());
    LogCapture log;
    service(&store).recover();
    EXPECT_TRUE(log.contains("Last shutdown was not graceful"));
    EXPECT_TRUE(enabled(1, devices::BaseKind::INPUT));
    service_->onShutdown();
    // Needed for the third run: with the preference at its default, a start after a clean stop
    // would recover too.
    preferences_->saveFlag(preferences::Flag::REACTIVATE_COMPONENTS_ON_STARTUP, false);
    service_.reset();
  }
  loadDevices();
  {
    FilePreferenceStore store(folder.path());
    LogCapture log;
    service(&store).recover();
    EXPECT_TRUE(log.contains("Not recovering since last shutdown was graceful"));
    EXPECT_FALSE(enabled(1, devices::BaseKind::INPUT));
  }
}

// Equality and hash look at the set of kinds, so b with INPUT_NDI listed twice and last still
// matches a. Another id or a missing kind makes the devices differ.
TEST(RecoveryDeviceDtoTest, EqualityAndHashIgnoreOrderAndRepetition) {
  RecoveryDeviceDto a{7, {INPUT_NDI, PERSON_TRACKER}};
  RecoveryDeviceDto b{7, {PERSON_TRACKER, INPUT_NDI, INPUT_NDI}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<RecoveryDeviceDto>{}(a), std::hash<RecoveryDeviceDto>{}(b));
  EXPECT_NE(a, (RecoveryDeviceDto{8, {INPUT_NDI, PERSON_TRACKER}}));
  EXPECT_NE(a, (RecoveryDeviceDto{7, {INPUT_NDI}}));
  // Unlike equality, the text follows the stored order of the kinds.
  EXPECT_EQ(a.toString(), "RecoveryDeviceDto[id=7, enabledComponents=[INPUT_NDI, PERSON_TRACKER]]");
}

TEST(RecoveryDeviceDtoTest, JsonIsCompactInKeyOrderAndReadsBack) {
  std::vector<RecoveryDeviceDto> devices{{7, {INPUT_NDI, PERSON_TRACKER}}, {8, {}}};
  auto json = RecoveryService::encodeDevices(devices);
  // Compared as text, so key order and the absence of spaces are checked as well as the content.
  EXPECT_EQ(json, R"([{"id":7,"enabledComponents":["INPUT_NDI","PERSON_TRACKER"]},{"id":8,"enabledComponents":[]}])");
  EXPECT_EQ(RecoveryService::decodeDevices(json), devices);
  EXPECT_EQ(RecoveryService::encodeDevices({}), "[]");
  // One fault in each: a string id, a fractional id, kinds that are no array, a kind name in lower
  // case, and an entry that is no object. The missing ids in the third and fourth are not the
  // cause, since an absent id is read as 0.
  for (const char* bad : {R"([{"id":"7"}])", R"([{"id":1.5}])", R"([{"enabledComponents":"INPUT_NDI"}])",
                          R"([{"enabledComponents":["input_ndi"]}])", "[7]"}) {
    EXPECT_THROW(RecoveryService::decodeDevices(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace tavo::core
