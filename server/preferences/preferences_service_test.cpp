/*
 * Checks the preferences service against an in-memory store, and once against real files, looking
 * both at what it recalls and at the raw text it leaves in the nodes. The fixture wires the store,
 * a strict analytics mock and the service together and captures the log. Tests put text into a
 * node directly to imitate damaged or foreign entries, and make the store or the mock fail to see
 * how far a save got. Because the mock is strict, a test that sets no expectation also proves that
 * analytics was left alone.
 */
#include "preferences/preferences_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "core/file_preference_store.h"
#include "core/memory_preference_store.h"

namespace tavo::preferences {

using geometry::ShotSize;

namespace {

using ::testing::HasSubstr;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::StrictMock;

class MockAnalyticsService : public core::AnalyticsService {
 public:
  MOCK_METHOD(void, update, (bool enabled), (override));
};

// Member order matters: the service holds references to the store and the mock, so both are
// declared before it and destroyed after it.
class PreferencesServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { core::setExtraLogSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(log_)); }
  // The sink writes into log_ by reference, so it has to be detached before the fixture's members
  // are destroyed.
  void TearDown() override { core::setExtraLogSink(nullptr); }

  // The path is spelled out rather than taken from kNodePath, so that changing the constant, which
  // would orphan the settings users already have, fails here.
  core::PreferenceNode& node() { return store_.node("/de/velmora/scenovax/preferences"); }

  core::MemoryPreferenceStore store_;
  StrictMock<MockAnalyticsService> analytics_;
  PreferencesService preferences_{store_, analytics_};
  std::ostringstream log_;
};

TEST_F(PreferencesServiceTest, AnEmptyStoreReadsTheDefaults) {
  EXPECT_EQ(preferences_.recallActiveProjectId(), -1);
  EXPECT_EQ(preferences_.recallHorseDetectionScoreThreshold(), 0.7f);
  EXPECT_EQ(preferences_.recallTargetHeadHeights(),
            (std::map<ShotSize, float>{
                {ShotSize::CLOSE_UP, 0.5093774f}, {ShotSize::MEDIUM, 0.22909322f}, {ShotSize::WIDE, 0.07115133f}}));
  EXPECT_FALSE(preferences_.recallFlag(Flag::DATA_COLLECTION_ENABLED));
  EXPECT_TRUE(preferences_.recallFlag(Flag::REACTIVATE_COMPONENTS_ON_STARTUP));
  EXPECT_FALSE(preferences_.recallFlag(Flag::GAIN_CONTROL));
  EXPECT_TRUE(preferences_.recallFlag(Flag::SHOW_JOYSTICK_IN_QUICK_EDIT));
  EXPECT_TRUE(node().keys().empty()) << "defaults are not written";
}

// Pins the keys as literals, since a renamed key would make stored values read as defaults. The
// round trip through flagFromName also shows that kAllFlags contains each of the four.
TEST_F(PreferencesServiceTest, FlagsCarryTheirKeysAndDefaults) {
  struct Case {
    Flag flag;
    const char* name;
    const char* key;
    bool defaultValue;
  };
  for (auto [flag, name, key, defaultValue] :
       {Case{Flag::DATA_COLLECTION_ENABLED, "DATA_COLLECTION_ENABLED", "dataCollectionEnabled", false},
        Case{Flag::REACTIVATE_COMPONENTS_ON_STARTUP, "REACTIVATE_COMPONENTS_ON_STARTUP",
             "reactivateComponentsOnStartup", true},
        Case{Flag::GAIN_CONTROL, "GAIN_CONTROL", "gainControl", false},
        Case{Flag::SHOW_JOYSTICK_IN_QUICK_EDIT, "SHOW_JOYSTICK_IN_QUICK_EDIT", "showJoystickInQuickEdit", true}}) {
    EXPECT_EQ(toString(flag), name);
    EXPECT_EQ(getKey(flag), key);
    EXPECT_EQ(getDefaultValue(flag), defaultValue);
    EXPECT_EQ(flagFromName(name), flag);
  }
  // Names are matched by case, and the stored key is not accepted in their place.
  EXPECT_FALSE(flagFromName("gain_control"));
  // Four is the first ordinal past the last flag, the boundary of the range check.
  EXPECT_THROW(getKey(static_cast<Flag>(4)), std::invalid_argument);
}

// The text forms are what other readers of the store see: floats appear in short decimal form,
// "0.55" and not a longer expansion, and still read back as the same float.
TEST_F(PreferencesServiceTest, SavedValuesAreStoredInTheirTextForms) {
  preferences_.saveActiveProjectId(1051);
  preferences_.saveHorseDetectionScoreThreshold(0.55f);
  preferences_.saveShotSize(ShotSize::WIDE, 0.1f);
  preferences_.saveFlag(Flag::REACTIVATE_COMPONENTS_ON_STARTUP, false);

  EXPECT_EQ(node().get("activeProjectId"), "1051");
  EXPECT_EQ(node().get("horseDetectionScoreThreshold"), "0.55");
  EXPECT_EQ(node().get("wideTargetHeadHeight"), "0.1");
  EXPECT_EQ(node().get("reactivateComponentsOnStartup"), "false");
  preferences_.saveFlag(Flag::GAIN_CONTROL, false);
  EXPECT_EQ(node().get("gainControl"), "false") << "a default is written when saved";
  EXPECT_EQ(preferences_.recallActiveProjectId(), 1051);
  EXPECT_EQ(preferences_.recallHorseDetectionScoreThreshold(), 0.55f);
  EXPECT_FALSE(preferences_.recallFlag(Flag::REACTIVATE_COMPONENTS_ON_STARTUP));
  EXPECT_THAT(log_.str(), HasSubstr("Saving shot size WIDE with height 0.1"));
  EXPECT_THAT(log_.str(), HasSubstr("Saving REACTIVATE_COMPONENTS_ON_STARTUP: false"));
}

TEST_F(PreferencesServiceTest, EachDatabaseKeepsItsOwnActiveProjectBesideTheLastSaved) {
  using Saved = PreferencesService::SavedActiveProject;
  // As an older version left it: the id alone, which still reads.
  preferences_.saveActiveProjectId(4);
  // The save without a database writes the id alone, so no database name is found beside it and no
  // per-database entry exists.
  EXPECT_EQ(preferences_.recallSavedActiveProject(), (Saved{4, std::nullopt}));
  EXPECT_EQ(preferences_.recallActiveProjectIdOf("/data/a/projects"), std::nullopt);

  preferences_.saveActiveProjectId(7, "/data/a/projects");
  // The blank inside this path shows that an entry is split at its first blank only.
  preferences_.saveActiveProjectId(3, "/data/b folder/projects");
  EXPECT_EQ(preferences_.recallSavedActiveProject(), (Saved{3, "/data/b folder/projects"}));
  EXPECT_EQ(preferences_.recallActiveProjectId(), 3);
  EXPECT_EQ(node().get("activeProjectId"), "3");
  // The save for the second database replaced the shared id, 7 by 3, but not the first database's
  // own entry.
  EXPECT_EQ(preferences_.recallActiveProjectIdOf("/data/a/projects"), 7);
  EXPECT_EQ(preferences_.recallActiveProjectIdOf("/data/b folder/projects"), 3);
  EXPECT_EQ(preferences_.recallActiveProjectIdOf("/data/c/projects"), std::nullopt);
  // Saving again for a known database overwrites its entry under the same key.
  preferences_.saveActiveProjectId(8, "/data/a/projects");
  EXPECT_EQ(preferences_.recallActiveProjectIdOf("/data/a/projects"), 8);

  // An entry whose text names another database (a digest shared by two names) or holds no id is no entry.
  auto& databases = store_.node("/de/velmora/scenovax/preferences/activeProjects");
  // Overwriting the entries in place keeps their digest keys, which imitates a collision: the
  // lookup finds the key, but the name in the value differs from the one asked for.
  for (const auto& key : databases.keys()) databases.put(key, "5 /data/other/projects");
  EXPECT_EQ(preferences_.recallActiveProjectIdOf("/data/a/projects"), std::nullopt);
  // Here the name matches and the id is what fails to parse.
  for (const auto& key : databases.keys()) databases.put(key, "five /data/a/projects");
  EXPECT_EQ(preferences_.recallActiveProjectIdOf("/data/a/projects"), std::nullopt);
}

// Makes 65 saves, one for a directory that exists and 64 for paths taken to be missing, twice the
// limit of 32. From the 33rd database on, each save has to evict one entry.
TEST_F(PreferencesServiceTest, RememberedDatabasesAreBoundedAndTheGoneOnesGoFirst) {
  auto& databases = store_.node("/de/velmora/scenovax/preferences/activeProjects");
  auto existing = std::filesystem::temp_directory_path().string();
  preferences_.saveActiveProjectId(1, existing);
  for (std::size_t i = 0; i < 2 * PreferencesService::kMaxRememberedDatabases; ++i) {
    preferences_.saveActiveProjectId(static_cast<std::int64_t>(i), "/gone/" + std::to_string(i) + "/projects");
  }
  EXPECT_EQ(databases.keys().size(), PreferencesService::kMaxRememberedDatabases);
  // The existing directory was saved first of all and still survives, so eviction goes by whether
  // the path exists and not by age.
  EXPECT_EQ(preferences_.recallActiveProjectIdOf(existing), 1);
  // The last path, number 63, is itself missing on disk; it stays because a save never evicts the
  // entry it has just written.
  auto last = std::to_string(2 * PreferencesService::kMaxRememberedDatabases - 1);
  EXPECT_EQ(preferences_.recallActiveProjectIdOf("/gone/" + last + "/projects"), std::stoll(last));
}

// Out-of-range values are stored and returned unchanged, so range checks are left to the callers.
// The zero height also shows that 0 isn't mistaken for an absent value.
TEST_F(PreferencesServiceTest, NothingIsValidated) {
  preferences_.saveActiveProjectId(-77);
  preferences_.saveHorseDetectionScoreThreshold(1.5f);
  preferences_.saveShotSize(ShotSize::CLOSE_UP, 0.0f);
  EXPECT_EQ(preferences_.recallActiveProjectId(), -77);
  EXPECT_EQ(preferences_.recallHorseDetectionScoreThreshold(), 1.5f);
  EXPECT_EQ(preferences_.recallShotSize(ShotSize::CLOSE_UP), 0.0f);
}

TEST_F(PreferencesServiceTest, StoredTextOfTheWrongKindReadsAsTheDefault) {
  // True is recognised in any case, so this value counts although saves write lower case.
  node().put("gainControl", "TRUE");
  EXPECT_TRUE(preferences_.recallFlag(Flag::GAIN_CONTROL));
  node().put("gainControl", "yes");
  EXPECT_FALSE(preferences_.recallFlag(Flag::GAIN_CONTROL));
  // The flag's default is true, which tells falling back to the default apart from reading unknown
  // text as false.
  node().put("reactivateComponentsOnStartup", "1");
  EXPECT_TRUE(preferences_.recallFlag(Flag::REACTIVATE_COMPONENTS_ON_STARTUP));
  node().put("activeProjectId", "12abc");
  EXPECT_EQ(preferences_.recallActiveProjectId(), -1);
  // A whole number written with a fraction is refused rather than truncated to 3.
  node().put("activeProjectId", "3.0");
  EXPECT_EQ(preferences_.recallActiveProjectId(), -1);
  node().put("mediumTargetHeadHeight", "tall");
  EXPECT_EQ(preferences_.recallShotSize(ShotSize::MEDIUM), 0.22909322f);
}

TEST_F(PreferencesServiceTest, OneShotSizeChangesAndResetBringsBackAllDefaults) {
  preferences_.saveShotSize(ShotSize::MEDIUM, 0.3f);
  auto heights = preferences_.recallTargetHeadHeights();
  EXPECT_EQ(heights[ShotSize::MEDIUM], 0.3f);
  EXPECT_EQ(heights[ShotSize::CLOSE_UP], 0.5093774f);
  EXPECT_EQ(heights[ShotSize::WIDE], 0.07115133f);

  preferences_.saveShotSize(ShotSize::CLOSE_UP, 0.6f);
  // A foreign key in the same node shows that the reset removes the three height keys and doesn't
  // clear the node.
  node().put("unrelated", "kept");
  preferences_.resetShotSizes();
  EXPECT_EQ(preferences_.recallTargetHeadHeights()[ShotSize::MEDIUM], 0.22909322f);
  EXPECT_EQ(preferences_.recallShotSize(ShotSize::CLOSE_UP), 0.5093774f);
  EXPECT_EQ(node().keys(), std::vector<std::string>{"unrelated"});
}

TEST_F(PreferencesServiceTest, AnUnknownShotSizeIsLoggedThenRefused) {
  try {
    // The cast makes a value that none of the three sizes has, so both the log line and the error
    // fall back to its number.
    preferences_.saveShotSize(static_cast<ShotSize>(3), 0.2f);
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Unknown shot size 3");
  }
  EXPECT_THAT(log_.str(), HasSubstr("Saving shot size 3 with height 0.2"));
  // The refusal comes before the write, so nothing is left in the node.
  EXPECT_TRUE(node().keys().empty());
}

TEST_F(PreferencesServiceTest, OnlyDataCollectionSwitchesAnalyticsAndOnlyAfterStoring) {
  {
    // The sequence fixes the order of the two updates, true before false.
    InSequence order;
    // Reading the node from inside the call proves the order: the value must already be stored
    // when analytics hears of it.
    EXPECT_CALL(analytics_, update(true)).WillOnce(Invoke([this](bool) {
      EXPECT_EQ(node().get("dataCollectionEnabled"), "true");
    }));
    EXPECT_CALL(analytics_, update(false));
  }
  preferences_.saveFlag(Flag::DATA_COLLECTION_ENABLED, true);
  preferences_.saveFlag(Flag::GAIN_CONTROL, true);  // the strict mock refuses any other call
  preferences_.saveFlag(Flag::DATA_COLLECTION_ENABLED, false);
  EXPECT_EQ(node().get("gainControl"), "true");
  EXPECT_THAT(log_.str(), HasSubstr("Saving DATA_COLLECTION_ENABLED: true"));
}

TEST_F(PreferencesServiceTest, FailuresReachTheCallerAfterWhatWasDone) {
  EXPECT_CALL(analytics_, update(true)).WillOnce(Invoke([](bool) { throw std::runtime_error("no network"); }));
  EXPECT_THROW(preferences_.saveFlag(Flag::DATA_COLLECTION_ENABLED, true), std::runtime_error);
  EXPECT_TRUE(preferences_.recallFlag(Flag::DATA_COLLECTION_ENABLED)) << "stored before analytics was told";

  // From here on writes fail. The single expected update is used up, so a further call to
  // analytics would fail the test.
  store_.failWrites(true, "registry locked");
  EXPECT_THROW(preferences_.saveActiveProjectId(5), core::PreferenceStoreError);
  EXPECT_THROW(preferences_.saveFlag(Flag::DATA_COLLECTION_ENABLED, false), core::PreferenceStoreError)
      << "analytics is not told when storing fails";
  EXPECT_THROW(preferences_.resetShotSizes(), core::PreferenceStoreError);
}

TEST(PreferencesServiceFileTest, PreferencesSurviveARestartOnRealFiles) {
  // The process id keeps test runs going on at the same time out of each other's directories.
  auto root = std::filesystem::temp_directory_path() / ("tavo_prefs_service_" + std::to_string(::getpid()));
  // A directory left by an earlier run with the same process id would otherwise supply old values.
  std::filesystem::remove_all(root);
  // No expectation is set: neither saving the joystick flag nor opening the service again may
  // reach analytics.
  StrictMock<MockAnalyticsService> analytics;
  {
    core::FilePreferenceStore store(root);
    PreferencesService preferences(store, analytics);
    preferences.saveActiveProjectId(9);
    preferences.saveFlag(Flag::SHOW_JOYSTICK_IN_QUICK_EDIT, false);
    preferences.saveShotSize(ShotSize::MEDIUM, 0.25f);
  }
  // The first store and service went out of scope above, so these values can come only from the
  // files.
  core::FilePreferenceStore store(root);
  PreferencesService preferences(store, analytics);
  EXPECT_EQ(preferences.recallActiveProjectId(), 9);
  EXPECT_FALSE(preferences.recallFlag(Flag::SHOW_JOYSTICK_IN_QUICK_EDIT));
  EXPECT_EQ(preferences.recallShotSize(ShotSize::MEDIUM), 0.25f);
  // The node's path becomes directories, and its last part the file name.
  EXPECT_TRUE(std::filesystem::exists(root / "de/velmora/scenovax/preferences.prefs"));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tavo::preferences
