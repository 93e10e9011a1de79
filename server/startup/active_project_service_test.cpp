/*
 * Runs the service against a stored database, a preference store and a fake switcher that records
 * each initialisation with its kind, properties and thread. The tests cover three things: which
 * project init() opens, that lookups stay inside the active project, and when a project change
 * reaches the switcher. Because the switcher is initialised on a worker after the commit, tests
 * call awaitSwitcher() before they look at inits(). Log messages are checked through a LogCapture
 * created before the call that writes them.
 */
#include "startup/active_project_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "devices/testing/log_capture.h"
#include "startup/testing/database_fixture.h"

namespace tavo::core {
namespace {

using devices::testing::LogCapture;
using switcher::SwitcherDriver;
using Init = testing::FakeSwitcherService::Init;

// Builds the preset in memory; it gets an id once storeProject() has stored it with its project.
db::PresetEntity presetWith(const std::string& name, db::PresetEntity::Metadata metadata) {
  db::PresetEntity preset(name);
  preset.setMetadata(std::move(metadata));
  return preset;
}

// Adds nothing to the shared fixture. GoogleTest builds a new one for each test, so each starts
// with no active project.
class ActiveProjectServiceTest : public testing::DatabaseTest {};

TEST_F(ActiveProjectServiceTest, FirstStartCreatesAndRemembersAnUnnamedProject) {
  EXPECT_EQ(activeProject_->getActiveProjectId(), std::numeric_limits<std::int64_t>::min());
  LogCapture log;
  activeProject_->init();

  auto id = activeProject_->getActiveProjectId();
  auto project = activeProject_->getActiveProject();
  ASSERT_TRUE(project);
  EXPECT_EQ(project->getId(), id);
  EXPECT_EQ(project->getName(), "Unnamed project");
  EXPECT_TRUE(project->getDevices().empty());
  EXPECT_EQ(preferences_.recallActiveProjectId(), id);
  EXPECT_EQ(projects_.count(), 1);
  EXPECT_TRUE(log.contains("No active project found, creating a new one"));
  EXPECT_TRUE(log.contains("Setting active project: Unnamed project"));
  EXPECT_TRUE(log.contains("Active project has been loaded"));

  ASSERT_TRUE(awaitSwitcher());
  EXPECT_EQ(switcher_.inits(), (std::vector<Init>{{SwitcherDriver::SIMULATOR, std::nullopt, {}}}));
  // The thread gets a check of its own, as no fixed value can be expected for it: it must just
  // differ from the one that called init().
  EXPECT_NE(switcher_.inits()[0].thread, std::this_thread::get_id());
}

TEST_F(ActiveProjectServiceTest, InitRecallsTheSavedProjectWithItsSwitcher) {
  // A second stored project, so that opening the right one shows that the saved id was used.
  storeProject("Other");
  db::ProjectEntity saved("Show");
  saved.setSwitcherType(db::SwitcherType::ATEM);
  saved.setSwitcherProperties(R"({"host":"127.0.0.1"})");
  // Storing gives `saved` its id, which the next line needs.
  inTransaction([&] { projects_.persistAndFlush(saved); });
  preferences_.saveActiveProjectId(*saved.getId());

  LogCapture log;
  activeProject_->init();
  EXPECT_EQ(activeProject_->getActiveProjectId(), *saved.getId());
  EXPECT_TRUE(log.contains("Recalled active project: Show"));
  EXPECT_EQ(projects_.count(), 2);
  ASSERT_TRUE(awaitSwitcher());
  EXPECT_EQ(switcher_.inits(), (std::vector<Init>{{SwitcherDriver::ATEM, R"({"host":"127.0.0.1"})", {}}}));
}

TEST_F(ActiveProjectServiceTest, InitReplacesAProjectThatIsGone) {
  auto gone = storeProject("Gone");
  inTransaction([&] { projects_.deleteById(*gone.getId()); });
  // Two ids that match no project: one deleted, and the -1 that stands for never saved.
  for (std::int64_t stored : {*gone.getId(), std::int64_t{-1}}) {
    preferences_.saveActiveProjectId(stored);
    activeProject_->init();
    auto id = activeProject_->getActiveProjectId();
    EXPECT_NE(id, stored);
    EXPECT_EQ(activeProject_->getActiveProject()->getName(), "Unnamed project");
    EXPECT_EQ(preferences_.recallActiveProjectId(), id);
  }
  // One new project per pass. The second pass does not reuse the project made by the first,
  // because a saved id without a database is taken as it is, even when it matches nothing.
  EXPECT_EQ(projects_.count(), 2);
}

// Servers on other data folders of the same user save their ids into the same store.
TEST_F(ActiveProjectServiceTest, InitOpensTheProjectSavedForItsOwnDatabase) {
  // These names serve as labels in the preferences; each service below works on the same test
  // database.
  constexpr const char* kMine = "/data/mine/projects";
  constexpr const char* kOther = "/data/other/projects";
  // Stored before "Newest", so a result of `stage` can come only from a saved id, while `newest`
  // is also what the fallback picks.
  auto stage = *storeProject("Stage").getId();
  auto newest = *storeProject("Newest").getId();
  struct Case {
    const char* name;
    std::function<void(preferences::PreferencesService&)> saved;
    std::int64_t opened;  // 0: a new "Unnamed project"
    bool passedOver;      // the INFO line about another database's id
  };
  // The third case needs the id kept per database: the last choice saved is the other's, yet
  // `stage` is still found under kMine. In the fourth nothing is kept under kMine, so the newest
  // project is opened although `stage` is the id saved last.
  const Case cases[] = {
      {"saved for this database", [&](auto& p) { p.saveActiveProjectId(stage, kMine); }, stage, false},
      {"saved by an older version", [&](auto& p) { p.saveActiveProjectId(stage); }, stage, false},
      {"another's saved last, this one's before",
       [&](auto& p) {
         p.saveActiveProjectId(stage, kMine);
         p.saveActiveProjectId(newest, kOther);
       },
       stage, true},
      {"only another's", [&](auto& p) { p.saveActiveProjectId(stage, kOther); }, newest, true},
      {"nothing saved", [](auto&) {}, 0, false},  // last: it adds a newer project
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, so that no id saved by an earlier one is recalled.
    MemoryPreferenceStore store;
    preferences::PreferencesService preferences(store, analytics_);
    c.saved(preferences);
    ActiveProjectService service(database_->transactions(), projects_, devices_, presets_, preferences, switcher_,
                                 kMine);
    // Counted per case, so that opening a stored project is shown to add none.
    auto before = projects_.count();
    LogCapture log;
    service.init();
    auto opened = service.getActiveProjectId();
    if (c.opened == 0) {
      EXPECT_EQ(service.getActiveProject()->getName(), "Unnamed project");
      EXPECT_EQ(projects_.count(), before + 1);
    } else {
      EXPECT_EQ(opened, c.opened);
      EXPECT_EQ(projects_.count(), before);
    }
    // Compared with the flag, so the message must also be absent when no id is passed over.
    EXPECT_EQ(log.contains("it belongs to the database /data/other/projects, this server uses /data/mine/projects"),
              c.passedOver);
    // Whichever way the project was found, init() saves it again under kMine. An id saved without
    // a database thus gains one, and the other server's entry is no longer the last choice.
    EXPECT_EQ(preferences.recallSavedActiveProject(),
              (preferences::PreferencesService::SavedActiveProject{opened, kMine}));
    EXPECT_EQ(preferences.recallActiveProjectIdOf(kMine), opened);
    service.close();
  }
}

TEST_F(ActiveProjectServiceTest, LookupsNeverReachAnotherProject) {
  // Both projects hold the same device and preset names, so a lookup that ignored the project
  // would still find something plausible.
  auto mine = storeProject("Mine", {"Cam"}, {presetWith("Wide", {})});
  auto theirs = storeProject("Theirs", {"Cam"}, {presetWith("Wide", {})});
  auto myDevice = *mine.getDevices()[0].getId();
  auto theirDevice = *theirs.getDevices()[0].getId();
  auto myPreset = *mine.getPresets()[0].getId();
  auto theirPreset = *theirs.getPresets()[0].getId();

  // Before any project is active nothing is found.
  EXPECT_FALSE(activeProject_->getActiveProject());
  EXPECT_FALSE(activeProject_->getDeviceInActiveProject(myDevice));
  EXPECT_FALSE(activeProject_->getPresetInActiveProject(myPreset));
  EXPECT_FALSE(activeProject_->deletePresetInActiveProject(myPreset));
  EXPECT_TRUE(activeProject_->searchPresetsInActiveProject({}, {}).empty());

  activeProject_->setActiveProject(mine);
  EXPECT_EQ(activeProject_->getDeviceInActiveProject(myDevice)->getName(), "Cam");
  EXPECT_FALSE(activeProject_->getDeviceInActiveProject(theirDevice));
  EXPECT_EQ(activeProject_->getDeviceInActiveProjectBySwitcherInput("input Cam")->getId(), myDevice);
  // Differs from the input found above only in the case of one letter: inputs compare exactly.
  EXPECT_FALSE(activeProject_->getDeviceInActiveProjectBySwitcherInput("input cam"));
  EXPECT_TRUE(activeProject_->getPresetInActiveProject(myPreset));
  EXPECT_FALSE(activeProject_->getPresetInActiveProject(theirPreset));

  EXPECT_FALSE(activeProject_->deletePresetInActiveProject(theirPreset));
  // Asks the repository with the owner's id, since a refused delete could return false and still
  // have removed the row.
  EXPECT_TRUE(presets_.findById(theirPreset, *theirs.getId()));
  EXPECT_TRUE(activeProject_->deletePresetInActiveProject(myPreset));
  EXPECT_FALSE(presets_.findById(myPreset, *mine.getId()));

  auto onlyDevices = activeProject_->getActiveProject(true, false);
  ASSERT_TRUE(onlyDevices);
  EXPECT_EQ(onlyDevices->getDevices().size(), 1u);
}

TEST_F(ActiveProjectServiceTest, SearchMatchesRequiredTagsExactlyAndDropsExcludedOnes) {
  // Each preset tests one rule: "none" lacks the room key, "upper" differs in case alone, and
  // "empty" has no tags.
  auto project = storeProject(
      "Tags", {},
      {presetWith("b", {{"role", "speaker"}, {"room", "b"}}), presetWith("a", {{"role", "speaker"}, {"room", "a"}}),
       presetWith("none", {{"role", "speaker"}}), presetWith("upper", {{"role", "Speaker"}}), presetWith("empty", {})});
  // Carries the tag searched for, but in a project that is not active.
  storeProject("Elsewhere", {}, {presetWith("foreign", {{"role", "speaker"}})});
  activeProject_->setActiveProject(project);

  auto names = [](const std::vector<db::PresetEntity>& presets) {
    std::vector<std::string> found;
    for (const auto& preset : presets) found.push_back(preset.getName());
    // Sorted because these checks are about which presets match, not the order they load in.
    std::sort(found.begin(), found.end());
    return found;
  };
  // "a" has the role but is dropped for its room; "none" stays, because a missing key cannot equal
  // an excluded value.
  EXPECT_EQ(names(activeProject_->searchPresetsInActiveProject({{"role", "speaker"}}, {{"room", "a"}})),
            (std::vector<std::string>{"b", "none"}));
  EXPECT_EQ(names(activeProject_->searchPresetsInActiveProject({}, {})),
            (std::vector<std::string>{"a", "b", "empty", "none", "upper"}));
  // "Speaker" is not "speaker", so "upper" survives the exclusion.
  EXPECT_EQ(names(activeProject_->searchPresetsInActiveProject({}, {{"role", "speaker"}})),
            (std::vector<std::string>{"empty", "upper"}));
}

TEST_F(ActiveProjectServiceTest, AProjectWithoutIdIsRefusedWithoutSpoilingTheCallersTransaction) {
  activeProject_->init();
  auto before = activeProject_->getActiveProjectId();
  ASSERT_TRUE(awaitSwitcher());
  inTransaction([&] {
    // Caught inside the transaction, so that the outer one can carry on. Had the exception passed
    // through a joined inTransaction(), the outer one would be marked for rollback and the project
    // stored below would be lost.
    try {
      activeProject_->setActiveProject(db::ProjectEntity("Never stored"));
      ADD_FAILURE() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Project must be persisted");
    }
    storeProject("Still stored");
  });
  EXPECT_EQ(activeProject_->getActiveProjectId(), before);
  // The project made by init() and "Still stored", which shows that the outer transaction
  // committed.
  EXPECT_EQ(projects_.count(), 2);
  EXPECT_EQ(switcher_.inits().size(), 1u);
}

TEST_F(ActiveProjectServiceTest, SwitcherKindAndPropertiesComeFromTheProject) {
  struct Case {
    std::optional<db::SwitcherType> type;
    std::optional<std::string> properties;
    Init expected;
    bool warns;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {SwitcherDriver::SIMULATOR, std::nullopt, {}}, false},
      {db::SwitcherType::V_MIX, R"({"port":8088})", {SwitcherDriver::V_MIX, R"({"port":8088})", {}}, false},
      {db::SwitcherType::OBS, "not json", {SwitcherDriver::OBS, std::nullopt, {}}, true},
  };
  // The kind changes from case to case, so no pass is skipped as an unchanged switcher.
  for (const auto& [type, properties, expected, warns] : cases) {
    SCOPED_TRACE(std::string(switcher::toString(expected.kind)));
    db::ProjectEntity project("P");
    project.setSwitcherType(type);
    project.setSwitcherProperties(properties);
    inTransaction([&] { projects_.persistAndFlush(project); });
    // A new capture per case keeps the warning of one out of the check of another.
    LogCapture log;
    activeProject_->setActiveProject(project);
    ASSERT_TRUE(awaitSwitcher());
    EXPECT_EQ(switcher_.inits().back(), expected);
    EXPECT_EQ(log.contains("Failed to load switcher properties"), warns);
  }
}

TEST_F(ActiveProjectServiceTest, TheSwitcherIsInitialisedOnlyAfterCommitAndNotOnTheCommittingThread) {
  auto first = storeProject("First");
  auto second = storeProject("Second");
  second.setSwitcherType(db::SwitcherType::ROSS_TALK);
  inTransaction([&] {
    activeProject_->setActiveProject(first);
    activeProject_->setActiveProject(second);
    // Waiting inside the transaction cannot succeed, as the work is released by the commit that
    // follows this block. The short timeout keeps the test from hanging.
    EXPECT_FALSE(activeProject_->awaitSwitcherInitialization(std::chrono::milliseconds(50)))
        << "pending until the commit";
    EXPECT_TRUE(switcher_.inits().empty());
  });
  ASSERT_TRUE(awaitSwitcher());
  auto inits = switcher_.inits();
  ASSERT_FALSE(inits.empty());
  // The number of initialisations is left open here; what counts is that the last one belongs to
  // the second project.
  EXPECT_EQ(inits.back().kind, SwitcherDriver::ROSS_TALK);
  for (const auto& init : inits) EXPECT_NE(init.thread, std::this_thread::get_id());
}

TEST_F(ActiveProjectServiceTest, ARolledBackSwitchKeepsTheNewIdButNotItsSwitcher) {
  activeProject_->init();
  ASSERT_TRUE(awaitSwitcher());
  db::ProjectEntity other("Other");
  other.setSwitcherType(db::SwitcherType::ATEM);
  inTransaction([&] { projects_.persistAndFlush(other); });

  // The exception leaves the transaction after the switch, so the work registered for after the
  // commit is dropped.
  EXPECT_THROW(inTransaction([&] {
                 activeProject_->setActiveProject(other);
                 throw std::runtime_error("later step failed");
               }),
               std::runtime_error);
  // The atomic and the preference were written during the switch and are not undone by the
  // rollback. "Other" itself was committed earlier, so the id still names a stored project.
  EXPECT_EQ(activeProject_->getActiveProjectId(), *other.getId());
  EXPECT_EQ(preferences_.recallActiveProjectId(), *other.getId());
  ASSERT_TRUE(awaitSwitcher()) << "the dropped work is not left pending";
  // The one initialisation is the simulator from init(); ATEM was never started.
  EXPECT_EQ(switcher_.inits().size(), 1u);
  EXPECT_EQ(switcher_.inits().back().kind, SwitcherDriver::SIMULATOR);
}

TEST_F(ActiveProjectServiceTest, StoringTheActiveProjectAgainKeepsAnUnchangedSwitcher) {
  db::ProjectEntity project("Show");
  project.setSwitcherType(db::SwitcherType::ATEM);
  project.setSwitcherProperties(R"({"host":"127.0.0.1"})");
  inTransaction([&] { projects_.persistAndFlush(project); });
  activeProject_->setActiveProject(project);
  ASSERT_TRUE(awaitSwitcher());

  // A rename mid-show must not drop the vision mixer's connection.
  project.setName("Show (renamed)");
  inTransaction([&] {
    projects_.save(project);
    activeProject_->setActiveProject(project);
  });
  ASSERT_TRUE(awaitSwitcher());
  // The name is not among the switcher settings. Kind and properties are the same as before, so
  // the count stays at 1.
  EXPECT_EQ(switcher_.inits().size(), 1u);

  // A new host changes the properties, which is enough for a second initialisation though the kind
  // stays ATEM. The settings are taken from the entity passed in, which is not saved again here.
  project.setSwitcherProperties(R"({"host":"127.0.0.2"})");
  activeProject_->setActiveProject(project);
  ASSERT_TRUE(awaitSwitcher());
  EXPECT_EQ(switcher_.inits().size(), 2u);
  EXPECT_EQ(switcher_.inits().back().properties, R"({"host":"127.0.0.2"})");
}

TEST_F(ActiveProjectServiceTest, TheLastCommittedProjectWinsWhateverOrderTheWorkersTakeTheWork) {
  auto first = storeProject("First");
  first.setSwitcherType(db::SwitcherType::OBS);
  auto second = storeProject("Second");
  second.setSwitcherType(db::SwitcherType::V_MIX);
  // Holds back the work due after each commit, so the test can run it by hand in an order of its
  // choice.
  holdAfterCommit();
  activeProject_->setActiveProject(first);
  activeProject_->setActiveProject(second);
  auto held = takeHeld();
  ASSERT_EQ(held.size(), 2u);
  // A multi-threaded pool may start the later commit's work first.
  LogCapture log;
  // Runs the second project's work before the first's. The first is then out of date and must be
  // skipped, or the OBS switcher would replace the V_MIX one that belongs to the active project.
  held.back()();
  held.front()();
  held.clear();
  ASSERT_TRUE(awaitSwitcher());
  // Exactly one entry: the late work did not initialise OBS even briefly.
  EXPECT_EQ(switcher_.inits(), (std::vector<Init>{{SwitcherDriver::V_MIX, std::nullopt, {}}}));
  EXPECT_TRUE(log.contains("Skipping switcher initialisation for project"));
}

TEST_F(ActiveProjectServiceTest, WaitingForTheSwitcherIsBounded) {
  std::promise<void> release;
  // Shared because the handler is stored as a copyable function, and a plain future cannot be
  // copied.
  auto released = release.get_future().share();
  switcher_.onInit = [released](SwitcherDriver) { released.wait(); };
  // Returns even though the switcher is blocked, as that wait happens on the worker.
  activeProject_->init();
  EXPECT_FALSE(activeProject_->awaitSwitcherInitialization(std::chrono::milliseconds(30)));
  // Must come before the next wait: until then the worker is stuck in onInit and cannot become
  // idle.
  release.set_value();
  EXPECT_TRUE(awaitSwitcher());
  EXPECT_EQ(switcher_.inits().size(), 1u);
}

TEST_F(ActiveProjectServiceTest, AfterCloseCommittedChangesNoLongerReachTheSwitcher) {
  auto project = storeProject("Late");
  activeProject_->close();
  activeProject_->setActiveProject(project);
  // Work dropped after close() does not count as pending, so the wait succeeds instead of timing
  // out.
  EXPECT_TRUE(awaitSwitcher());
  EXPECT_TRUE(switcher_.inits().empty());
  // Closing affects the switcher alone; the project itself can still be changed.
  EXPECT_EQ(activeProject_->getActiveProjectId(), *project.getId());
}

}  // namespace
}  // namespace tavo::core
