/*
 * Exercises ProjectRepository on a real migrated database, with a clock that moves only when a
 * test calls tick(). The usual path is to store a project with storeProject, change or delete it
 * inside inTransaction, then load it again or count rows with plain SQL, so that the stored state
 * is checked and not just the object in memory. The test framework builds a new fixture, and so a
 * new database, for each test. That is why ids can be written as plain numbers: the first project
 * and the first preset get 1, the first device 10.
 */
#include "db/project_repository.h"

#include <gtest/gtest.h>

#include "db/entity_json.h"
#include "db/repository_test_fixture.h"
#include "db/storage_error.h"

namespace tavo::db {
namespace {

using ProjectRepositoryTest = testing::RepositoryTest;

// Builds unsaved presets, which storeProject moves into the project. They get their ids only when
// the project is persisted.
std::vector<PresetEntity> presetsNamed(std::initializer_list<const char*> names) {
  std::vector<PresetEntity> presets;
  for (const auto* name : names) presets.emplace_back(name);
  return presets;
}

TEST_F(ProjectRepositoryTest, NewProjectWithoutNameStoresItsDefaults) {
  ProjectEntity project;
  inTransaction([&] { projects_.persistAndFlush(project); });

  EXPECT_EQ(project.getId(), 1);
  // Both lists are asked for here, so the comparison below does not depend on reading them on
  // access.
  auto loaded = projects_.findById(1, true, true);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, project);
  EXPECT_EQ(loaded->getName(), "");
  EXPECT_FALSE(loaded->getSwitcherType());
  EXPECT_FALSE(loaded->getSwitcherProperties());
  EXPECT_EQ(loaded->getAutoCut(), AutoCutDBO{});
  EXPECT_TRUE(loaded->getDevices().empty());
  EXPECT_TRUE(loaded->getPresets().empty());
  // Looks at the columns themselves: an unset switcher type or property text has to be stored as
  // NULL, not as empty text. The count is 1 because this project is the only row.
  EXPECT_EQ(
      *queryValue<std::int64_t>("SELECT count(*) FROM project WHERE switchertype IS NULL AND switcherprops IS NULL"),
      1);
}

TEST_F(ProjectRepositoryTest, PersistStoresTheListsWithTheProjectsId) {
  auto project = storeProject("Show", {"Cam 1", "Cam 2"}, presetsNamed({"Wide"}));

  // The ids are read from the object that was persisted, without loading it again: persistAndFlush
  // sets them on the project and on the entities in its lists.
  EXPECT_EQ(project.getDevices()[0].getId(), 10);
  EXPECT_EQ(project.getDevices()[1].getId(), 11);
  EXPECT_EQ(project.getDevices()[0].getProjectId(), project.getId());
  EXPECT_EQ(project.getPresets()[0].getId(), 1);
  EXPECT_EQ(*queryValue<std::int64_t>("SELECT count(*) FROM device WHERE project_id = ?", *project.getId()), 2);
  // The project has its id by now, so persisting it again is refused instead of storing a second
  // copy of it.
  EXPECT_THROW(inTransaction([&] { projects_.persistAndFlush(project); }), std::invalid_argument);
}

// Every flag combination gives the same project; the lists not asked for are read on first access.
TEST_F(ProjectRepositoryTest, FindByIdGivesOneProjectWithBothListsForEveryFlagCombination) {
  // This project is there to be left out. If the list queries did not filter by project, the
  // counts below would be 3 devices and 4 presets instead of 2 and 3.
  storeProject("Other", {"X"}, presetsNamed({"Y"}));
  auto stored = storeProject("Show", {"A", "B"}, presetsNamed({"P1", "P2", "P3"}));
  auto empty = storeProject("Empty");

  for (auto [devices, presets] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(::testing::Message() << "devices " << devices << ", presets " << presets);
    auto project = projects_.findById(*stored.getId(), devices, presets);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->getName(), "Show");
    // With a false flag, this access is what reads the list. No transaction of the caller's is
    // open at this point, so the late read has to manage without one.
    EXPECT_EQ(project->getDevices().size(), 2u);
    EXPECT_EQ(project->getPresets().size(), 3u);

    // A project with no devices or presets must still be found, with empty lists, while an unknown
    // id gives no project at all.
    auto none = projects_.findById(*empty.getId(), devices, presets);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->getDevices().empty());
    EXPECT_TRUE(none->getPresets().empty());
    EXPECT_FALSE(projects_.findById(999, devices, presets));
  }
  EXPECT_TRUE(projects_.existsById(*stored.getId()));
  EXPECT_FALSE(projects_.existsById(999));
  EXPECT_EQ(projects_.count(), 3);
}

TEST_F(ProjectRepositoryTest, SummariesCountDevicesAndPutTheLatestWriteFirst) {
  auto none = storeProject("None");
  // Moves the clock so that the two projects differ in `updated`: "None" is written at 08:00:00
  // and "Three" at 08:00:01. The order of the summaries follows from that.
  tick();
  auto three = storeProject("Three", {"a", "b", "c"});
  tick();

  auto summaries = projects_.listSummaries();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0], (ProjectSummary{*three.getId(), "Three", *three.getCreated(), *three.getUpdated(), 3}));
  // A project without devices is listed with a count of 0 and does not drop out of the list.
  EXPECT_EQ(summaries[1].deviceCount, 0);

  // The rename happens at 08:00:02, later than the write of "Three" at 08:00:01, so the older
  // project moves to the front. Its `created` stays at 08:00:00.
  inTransaction([&] {
    auto project = projects_.findById(*none.getId());
    project->setName("Renamed");
    projects_.save(*project);
  });
  summaries = projects_.listSummaries();
  EXPECT_EQ(summaries[0].name, "Renamed");
  EXPECT_EQ(summaries[0].updated, now_);
  EXPECT_EQ(summaries[0].created, *none.getCreated());
}

// `updated` moves only when the row's content really changes; a save of equal values writes nothing.
TEST_F(ProjectRepositoryTest, UpdatedIsRenewedOnlyWhenTheRowChanges) {
  // One change made between load and save, and whether it must move the project's `updated`.
  struct Case {
    const char* change;
    std::function<void(ProjectEntity&)> apply;
    bool renews;
  };
  // The two "same" cases call a setter with the value already held, which must not count as a
  // change. The last case changes a device's row only, so the project's own time has to stay.
  const std::vector<Case> cases = {
      {"nothing", [](ProjectEntity&) {}, false},
      {"same name", [](ProjectEntity& p) { p.setName(p.getName()); }, false},
      {"same auto-cut values", [](ProjectEntity& p) { p.setAutoCut(AutoCutDBO{}); }, false},
      {"name", [](ProjectEntity& p) { p.setName("New"); }, true},
      {"switcher type", [](ProjectEntity& p) { p.setSwitcherType(SwitcherType::OBS); }, true},
      {"switcher properties", [](ProjectEntity& p) { p.setSwitcherProperties(R"({"ip":"10.0.0.2"})"); }, true},
      {"locked time", [](ProjectEntity& p) { p.getAutoCut().setLockedTime(7.5); }, true},
      {"device only", [](ProjectEntity& p) { p.getDevices()[0].setSwitcherInput("3"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    auto stored = storeProject("Show", {"Cam"});
    auto before = *stored.getUpdated();
    // Without this step now_ would equal `before`, and a renewed time could not be told from a
    // kept one.
    tick();
    inTransaction([&] {
      // Only the devices are read up front, for the "device only" case. The preset list is left
      // unread when save runs.
      auto project = projects_.findById(*stored.getId(), true, false);
      c.apply(*project);
      projects_.save(*project);
    });
    auto after = projects_.findById(*stored.getId());
    EXPECT_EQ(*after->getUpdated(), c.renews ? now_ : before);
  }
}

TEST_F(ProjectRepositoryTest, SavedFieldsReadBackExactly) {
  auto stored = storeProject("Show");
  // The uneven spacing is deliberate test data: parsing the text and writing it out again would
  // normalise it, so an exact match shows that it is kept character for character.
  const std::string properties = "{\"address\": \"192.168.1.5\",  \"inputs\": [1,2]}";
  inTransaction([&] {
    auto project = projects_.findById(*stored.getId());
    project->setSwitcherType(SwitcherType::ROLAND_V160);
    project->setSwitcherProperties(properties);
    projects_.save(*project);
  });
  auto loaded = projects_.findById(*stored.getId());
  EXPECT_EQ(loaded->getSwitcherType(), SwitcherType::ROLAND_V160);
  EXPECT_EQ(loaded->getSwitcherProperties(), properties);
  // The type is stored as the enumerator's name in text, so renaming an enumerator would change
  // what existing rows mean to the code.
  EXPECT_EQ(queryValue<std::string>("SELECT switchertype FROM project"), "ROLAND_V160");
}

TEST_F(ProjectRepositoryTest, UnreadableStoredEnumerationsFailTheLoad) {
  auto stored = storeProject("Show");
  for (const char* sql : {"UPDATE project SET switchertype = 'atem'", "UPDATE project SET autocut_style = 3",
                          "UPDATE project SET autocut_stage_policy = -1"}) {
    SCOPED_TRACE(sql);
    // Puts the three columns back first, so that the bad value of the round before cannot be what
    // makes this load fail.
    execute("UPDATE project SET switchertype = NULL, autocut_style = 1, autocut_stage_policy = 0");
    execute(sql);
    EXPECT_THROW(projects_.findById(*stored.getId()), StorageError);
  }
}

TEST_F(ProjectRepositoryTest, NamesLongerThanTheColumnAreRefused) {
  std::string longest;
  // Each round adds one character of two bytes in UTF-8, which shows that the limit counts
  // characters: a limit of 255 bytes would already refuse this name.
  for (int i = 0; i < 255; ++i) longest += "\xC3\xA9";  // 255 characters, 510 bytes
  ProjectEntity fits(longest);
  inTransaction([&] { projects_.persistAndFlush(fits); });
  EXPECT_TRUE(fits.getId());

  // One character more makes 256, the shortest length that must fail. The count of 1 afterwards
  // shows that the refused project left no row behind.
  ProjectEntity tooLong(longest + "x");
  EXPECT_THROW(inTransaction([&] { projects_.persistAndFlush(tooLong); }), StorageError);
  EXPECT_EQ(projects_.count(), 1);
}

TEST_F(ProjectRepositoryTest, ListsTakenApartAreDeletedAndUnreadListsAreLeftAlone) {
  auto stored = storeProject("Show", {"A", "B"}, presetsNamed({"P1", "P2"}));
  auto id = *stored.getId();

  // Renaming a project whose lists were never read must not take them for emptied.
  inTransaction([&] {
    auto project = projects_.findById(id, false, false);
    project->setName("Renamed");
    projects_.save(*project);
  });
  EXPECT_EQ(count("device"), 2);
  EXPECT_EQ(count("preset"), 2);

  // One save has to do three things to the devices: delete A, keep B and insert C. For the presets
  // it only deletes P2.
  inTransaction([&] {
    auto project = projects_.findById(id, true, true);
    project->getDevices().erase(project->getDevices().begin());
    project->getPresets().pop_back();
    project->addDevice(DeviceEntity("C"));
    projects_.save(*project);
  });
  auto loaded = projects_.findById(id, true, true);
  std::vector<std::string> devices;
  for (const auto& device : loaded->getDevices()) devices.push_back(device.getName());
  // Sorted so that the check does not depend on the order in which the devices are loaded.
  std::sort(devices.begin(), devices.end());
  EXPECT_EQ(devices, (std::vector<std::string>{"B", "C"}));
  ASSERT_EQ(loaded->getPresets().size(), 1u);
  EXPECT_EQ(loaded->getPresets()[0].getName(), "P1");
}

TEST_F(ProjectRepositoryTest, DeleteByIdTakesThePresetsAndDevicesWithIt) {
  // The second project shows that the delete stays within its own project: 3 devices and 4 presets
  // are stored in all, and one of each must remain.
  auto other = storeProject("Other", {"X"}, presetsNamed({"Y"}));
  auto stored = storeProject("Show", {"A", "B"}, presetsNamed({"P1", "P2", "P3"}));

  EXPECT_TRUE(inTransaction([&] { return projects_.deleteById(*stored.getId()); }));
  EXPECT_FALSE(projects_.existsById(*stored.getId()));
  EXPECT_EQ(count("device"), 1);
  EXPECT_EQ(count("preset"), 1);
  EXPECT_EQ(count("project"), 1);
  // Deleting the same id again finds no project and reports that with false, not with an
  // exception.
  EXPECT_FALSE(inTransaction([&] { return projects_.deleteById(*stored.getId()); }));
  EXPECT_EQ(projects_.findById(*other.getId(), true, true)->getDevices().size(), 1u);
}

TEST_F(ProjectRepositoryTest, DeleteAllCascadeEmptiesEveryTableWhileBulkDeleteAllRefusesReferencedRows) {
  storeProject("One", {"A"}, presetsNamed({"P"}));
  storeProject("Two", {"B", "C"});
  storeProject("Three");

  // "One" and "Two" are still referred to by devices. "Three" is not, but the single statement
  // fails as a whole, so all three rows stay.
  EXPECT_THROW(inTransaction([&] { projects_.deleteAll(); }), StorageError);
  EXPECT_EQ(count("project"), 3);

  // Called without a transaction around it, unlike the other writes: the cascade opens one of its
  // own. The result counts projects only, not the devices and presets deleted with them.
  EXPECT_EQ(projects_.deleteAllCascade(), 3);
  for (const char* table : {"preset", "device", "project"}) EXPECT_EQ(count(table), 0) << table;
}

TEST_F(ProjectRepositoryTest, WritesNeedTheCallersTransaction) {
  ProjectEntity project("p");
  EXPECT_THROW(projects_.persistAndFlush(project), TransactionRequiredError);
  EXPECT_THROW(projects_.save(project), TransactionRequiredError);
  // No project 1 exists, yet the call throws and does not return false: the transaction is checked
  // before the row is looked for.
  EXPECT_THROW(projects_.deleteById(1), TransactionRequiredError);
  EXPECT_THROW(projects_.deleteAll(), TransactionRequiredError);
  // The refused persist must not leave an id on the object, which would make it look stored.
  EXPECT_FALSE(project.getId());
}

TEST_F(ProjectRepositoryTest, JsonShowsTheListsAndSettingsButNeverTheSwitcherProperties) {
  PresetEntity preset("Wide");
  // Two bytes are enough to check the encoding below: FF D8 splits into the six-bit groups 63, 61
  // and 32, which Base64 writes as "/9g" plus one "=" for the missing third byte.
  preset.setPreviewImage({0xFF, 0xD8});
  auto stored = storeProject("Show", {"Cam"}, {});
  // A device row that was never saved has no switcher input: written as the empty text, like a live device's.
  EXPECT_EQ(toJson(*projects_.findById(*stored.getId()))["devices"][0]["switcherInput"], "");
  inTransaction([&] {
    auto project = projects_.findById(*stored.getId(), true, true);
    project->setSwitcherType(SwitcherType::V_MIX);
    project->setSwitcherProperties(R"({"secret":"x"})");
    project->getDevices()[0].setSwitcherInput("2");
    project->addPreset(std::move(preset));
    projects_.save(*project);
  });

  // Loaded without flags, so toJson itself brings in the lists by accessing them.
  auto json = toJson(*projects_.findById(*stored.getId()));
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // Comparing vectors checks the order of the keys as well as their names, and a
  // switcherProperties key would make it fail.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "created", "updated", "devices", "presets", "autoCut",
                                            "switcherType"}));
  EXPECT_EQ(json["created"], "2024-05-01T08:00:00");
  EXPECT_EQ(json["switcherType"], "V_MIX");
  EXPECT_EQ(json["devices"][0].dump(), R"({"id":10,"name":"Cam","created":"2024-05-01T08:00:00",)"
                                       R"("updated":"2024-05-01T08:00:00","switcherInput":"2"})");
  EXPECT_EQ(json["presets"][0]["previewBase64"], "/9g=");
  // Searches the whole text, so the properties may not turn up under another key or at a deeper
  // level either.
  EXPECT_EQ(json.dump().find("secret"), std::string::npos);

  EXPECT_EQ(toJson(ProjectSummary{7, "S", now_, now_, 2}).dump(),
            R"({"id":7,"name":"S","created":"2024-05-01T08:00:00","updated":"2024-05-01T08:00:00","deviceCount":2})");
}

}  // namespace
}  // namespace tavo::db
