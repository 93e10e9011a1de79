/*
 * Checks the device repository against stored projects, with the fixture supplying the
 * repositories, transactions and row counts. The tests store projects first, because ids exist
 * only after a save, and then look at both the returned values and what is left in the tables.
 * Covered are orphaned presets, the project scope of lookups and deletions, rollback, exact
 * matching of the switcher input, and which saves count as changes.
 */
#include "db/device_repository.h"

#include <gtest/gtest.h>

#include <map>

#include "db/repository_test_fixture.h"
#include "db/storage_error.h"

namespace tavo::db {
namespace {

using DeviceRepositoryTest = testing::RepositoryTest;

// A preset's commands by kind and the device letter each names ("" for an absent id), resolved to ids later.
struct PresetSpec {
  std::string name;
  std::vector<std::pair<char, std::string>> commands;  // 'P' position, 'G' gain, 'S' settings
};

// One run of the orphan test: create the devices, delete some of them, store the presets, delete
// one more device and compare what went with it.
struct OrphanCase {
  const char* description;
  std::vector<std::string> devices;        // created in the project, in order
  std::vector<std::string> deletedBefore;  // deleted before the presets are made (their ids stay in commands)
  std::vector<PresetSpec> presets;
  std::string deleted;
  // Compared as a list, so the order counts: names stand in the order in which the presets are
  // read.
  std::vector<std::string> expectedDeletedPresets;
};

// Any letter but 'P' and 'G' gives a settings command. The other arguments are filler, as the
// tests look only at device ids and the number of commands.
PresetCommand makeCommand(char kind, std::optional<std::int64_t> deviceId) {
  switch (kind) {
    case 'P':
      return MoveCameraToPositionPresetCommand{deviceId, 0.25, -0.1, 1.05};
    case 'G':
      return SetCameraGainPresetCommand{deviceId, 12.0};
    default:
      return ChangeComponentSettingsCommand{deviceId, records::PersonTrackerComponentSettingsPatch{.enabled = true}};
  }
}

TEST_F(DeviceRepositoryTest, DeletingADeviceDeletesThePresetsItLeavesOrphaned) {
  // In the first case B is gone before A is deleted, so no device remains: P1 and P2 go, while P3
  // stays because it names no device at all. In the second, C remains and keeps the preset AC,
  // although one of its commands names A.
  const std::vector<OrphanCase> cases = {
      {"only device, one preset names a device deleted earlier",
       {"A", "B"},
       {"B"},
       {{"P1", {{'P', "A"}}}, {"P2", {{'S', "A"}, {'G', "B"}}}, {"P3", {}}},
       "A",
       {"P1", "P2"}},
      {"a preset that also names a remaining device is kept whole",
       {"A", "C"},
       {},
       {{"AC", {{'P', "A"}, {'P', "C"}}}, {"OnlyA", {{'G', "A"}}}},
       "A",
       {"OnlyA"}},
      {"commands without device ids never orphan a preset", {"A"}, {}, {{"NoIds", {{'P', ""}, {'S', ""}}}}, "A", {}},
      {"nothing orphaned", {"A", "C"}, {}, {{"OnlyC", {{'P', "C"}}}}, "A", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto project = storeProject("Show");
    auto projectId = *project.getId();
    std::map<std::string, std::int64_t> ids;
    inTransaction([&] {
      for (const auto& name : c.devices) project.addDevice(DeviceEntity(name));
      projects_.save(project);
      // Saving the project gives its devices their ids. The map keeps them after a deletion, so
      // presets made later can still name a device that no longer exists.
      for (const auto& device : project.getDevices()) ids[device.getName()] = *device.getId();
    });
    // No preset is stored yet, so this deletion cannot take one along and disturb the expected
    // list.
    for (const auto& name : c.deletedBefore) devices_.deleteByIdDeletingOrphanedPresets(ids[name], projectId);
    std::map<std::int64_t, std::string> presetNames;
    inTransaction([&] {
      // Loaded afresh, since the project object above still lists the devices deleted in the
      // meantime.
      auto loaded = projects_.findById(projectId, false, true);
      for (const auto& planned : c.presets) {
        PresetEntity preset(planned.name);
        for (const auto& [kind, device] : planned.commands) {
          // An empty device name becomes an absent id, not the id of some device.
          preset.addCommand(makeCommand(kind, device.empty() ? std::nullopt : std::optional(ids[device])));
        }
        loaded->addPreset(std::move(preset));
      }
      projects_.save(*loaded);
      for (const auto& preset : loaded->getPresets()) presetNames[*preset.getId()] = preset.getName();
    });

    auto deletedIds = devices_.deleteByIdDeletingOrphanedPresets(ids[c.deleted], projectId);
    std::vector<std::string> deletedNames;
    // An id that is not in the map yields an empty name, so a wrongly deleted preset makes the
    // comparison below fail.
    for (auto id : deletedIds) deletedNames.push_back(presetNames[id]);
    EXPECT_EQ(deletedNames, c.expectedDeletedPresets);
    EXPECT_FALSE(devices_.existsById(ids[c.deleted], projectId));
    auto remaining = presets_.listByProject(projectId);
    EXPECT_EQ(remaining.size(), c.presets.size() - c.expectedDeletedPresets.size());
    for (const auto& preset : remaining) {
      // Kept presets keep every command, those for the deleted device too.
      auto planned =
          std::find_if(c.presets.begin(), c.presets.end(), [&](auto& s) { return s.name == preset.getName(); });
      EXPECT_EQ(preset.getCommands().size(), planned->commands.size()) << preset.getName();
    }
  }
}

// Neither a device of another project nor an unknown id may remove a row, even where the addressed
// project holds a preset that names the device.
TEST_F(DeviceRepositoryTest, DeletingADeviceOfAnotherProjectOrNoneChangesNothing) {
  auto show = storeProject("Show", {"A"});
  auto other = storeProject("Other", {"B"});
  auto a = *show.getDevices()[0].getId();
  auto b = *other.getDevices()[0].getId();
  // Both projects hold a preset naming A; only the show's may go with A.
  for (auto* project : {&show, &other}) {
    inTransaction([&] {
      auto loaded = projects_.findById(*project->getId(), false, true);
      PresetEntity preset("names A");
      preset.addCommand(makeCommand('P', a));
      loaded->addPreset(std::move(preset));
      projects_.save(*loaded);
    });
  }

  // The pairs are A under the other project, B under the show, and an id that no device has.
  for (auto [deviceId, projectId] : {std::pair{a, *other.getId()}, {b, *show.getId()}, {999, *show.getId()}}) {
    EXPECT_TRUE(devices_.deleteByIdDeletingOrphanedPresets(deviceId, projectId).empty());
  }
  EXPECT_EQ(count("device"), 2);
  EXPECT_EQ(count("preset"), 2);

  // The first call removes A and the show's preset; the second finds no such device and returns
  // before touching any preset.
  EXPECT_EQ(devices_.deleteByIdDeletingOrphanedPresets(a, *show.getId()).size(), 1u);
  EXPECT_TRUE(devices_.deleteByIdDeletingOrphanedPresets(a, *show.getId()).empty());
  // The other project's preset names A too, but deletion reads only the presets of the device's
  // own project.
  EXPECT_EQ(presets_.listByProject(*other.getId()).size(), 1u);
}

// The repository joins the transaction already open instead of committing its own, so an error
// after it has returned undoes both deletions.
TEST_F(DeviceRepositoryTest, DeviceAndPresetDeletionRollBackTogether) {
  auto show = storeProject("Show", {"A"});
  auto a = *show.getDevices()[0].getId();
  inTransaction([&] {
    auto loaded = projects_.findById(*show.getId(), false, true);
    PresetEntity preset("P");
    preset.addCommand(makeCommand('G', a));
    loaded->addPreset(std::move(preset));
    projects_.save(*loaded);
  });

  EXPECT_THROW(inTransaction([&] {
                 // Shows that the preset was really deleted before the error; otherwise the counts
                 // below would prove nothing.
                 EXPECT_EQ(devices_.deleteByIdDeletingOrphanedPresets(a, *show.getId()).size(), 1u);
                 throw std::runtime_error("later step failed");
               }),
               std::runtime_error);
  EXPECT_EQ(count("device"), 1);
  EXPECT_EQ(count("preset"), 1);
}

// A valid id paired with the wrong project must behave just like an id that does not exist.
TEST_F(DeviceRepositoryTest, LookupsNeverFindADeviceOfAnotherProject) {
  auto show = storeProject("Show", {"A"});
  auto other = storeProject("Other", {"B"});
  auto a = *show.getDevices()[0].getId();

  EXPECT_EQ(devices_.findById(a, *show.getId())->getName(), "A");
  EXPECT_TRUE(devices_.existsById(a, *show.getId()));
  EXPECT_FALSE(devices_.findById(a, *other.getId()));
  EXPECT_FALSE(devices_.existsById(a, *other.getId()));
  EXPECT_FALSE(devices_.findById(999, *show.getId()));
}

TEST_F(DeviceRepositoryTest, SwitcherInputIsMatchedExactlyWithinTheProject) {
  auto show = storeProject("Show", {"Input", "Blank", "Unsaved"});
  auto other = storeProject("Other", {"Elsewhere"});
  inTransaction([&] {
    auto project = projects_.findById(*show.getId(), true, false);
    for (auto& device : project->getDevices()) {
      // The device named Unsaved gets no input, so its column stays null, while Blank stores an
      // empty text.
      if (device.getName() == "Input") device.setSwitcherInput("Cam 2");
      if (device.getName() == "Blank") device.setSwitcherInput("");
    }
    projects_.save(*project);
    auto elsewhere = projects_.findById(*other.getId(), true, false);
    elsewhere->getDevices()[0].setSwitcherInput("7");
    projects_.save(*elsewhere);
  });

  // Case and surrounding spaces matter. The empty text finds Blank but not Unsaved, whose input is
  // null; "7" exists only in the other project, and an absent input finds nothing.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"Cam 2", "Input"}, {"cam 2", std::nullopt}, {" Cam 2", std::nullopt}, {"Cam 2 ", std::nullopt},
      {"", "Blank"},      {"7", std::nullopt},     {"07", std::nullopt},     {std::nullopt, std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input.value_or("<absent>"));
    auto found = devices_.findBySwitcherInput(input, *show.getId());
    EXPECT_EQ(found ? std::optional(found->getName()) : std::nullopt, expected);
  }
  EXPECT_EQ(devices_.findBySwitcherInput("7", *other.getId())->getName(), "Elsewhere");
}

TEST_F(DeviceRepositoryTest, UnsavedFieldsStayNullAndTheDocumentReadsBackUnchanged) {
  auto show = storeProject("Show", {"A"});
  auto a = *show.getDevices()[0].getId();
  // Asks the table directly, so that a null is told apart from a stored empty text.
  EXPECT_EQ(*queryValue<std::int64_t>("SELECT count(*) FROM device WHERE components IS NULL AND switcherinput IS NULL"),
            1);
  auto loaded = devices_.findById(a, *show.getId());
  EXPECT_FALSE(loaded->getComponents());
  EXPECT_FALSE(loaded->getSwitcherInput());

  // The double space, the trailing zero in 1.50 and the escaped letter would not all survive
  // parsing and writing again, so equality shows that the text is kept as given.
  const std::string document = R"({"INPUT_DUMMY":{"enabled":true},  "extra": [1.50, "\u00e9"]})";
  auto before = *loaded->getUpdated();
  tick();
  inTransaction([&] {
    loaded->setComponents(document);
    devices_.save(*loaded);
  });
  // Time has to move on before the second save; with the clock unchanged, a needless write would
  // store the same time and go unnoticed.
  tick();
  inTransaction([&] {
    auto again = devices_.findById(a, *show.getId());
    EXPECT_EQ(again->getComponents(), document);
    EXPECT_GT(*again->getUpdated(), before);
    before = *again->getUpdated();
    again->setComponents(std::string(document));  // same text: not a change
    devices_.save(*again);
  });
  // The updated time has not moved, so saving equal text wrote nothing.
  EXPECT_EQ(*devices_.findById(a, *show.getId())->getUpdated(), before);
}

TEST_F(DeviceRepositoryTest, DeleteAllAndSaveNeedTheCallersTransaction) {
  storeProject("Show", {"A", "B"});
  DeviceEntity loose("loose");
  EXPECT_THROW(devices_.deleteAll(), TransactionRequiredError);
  // Runs inside a transaction, so the missing project is the only reason left for the save to
  // fail.
  EXPECT_THROW(inTransaction([&] { devices_.save(loose); }), std::invalid_argument);  // no project
  // The result is the number of deleted rows, here both devices of the project.
  EXPECT_EQ(inTransaction([&] { return devices_.deleteAll(); }), 2);
}

}  // namespace
}  // namespace tavo::db
