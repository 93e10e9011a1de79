/*
 * Runs PresetRepository against stored rows, checking what an entity reports as well as the raw
 * column text. The raw text matters because a preset whose document did not read looks just like
 * one whose document is empty. Presets are stored by way of their project, since storePreset adds
 * them to it and saves the project. Later edits go through change, while plain lookups are made
 * outside a transaction and get one of their own.
 */
#include "db/preset_repository.h"

#include <gtest/gtest.h>

#include "db/repository_test_fixture.h"
#include "db/storage_error.h"

namespace tavo::db {
namespace {

using testing::LogCapture;

class PresetRepositoryTest : public testing::RepositoryTest {
 protected:
  // A stored preset in the show project; returns its id.
  std::int64_t storePreset(PresetEntity preset) {
    return inTransaction([&] {
      auto project = projects_.findById(showId_, false, true);
      // The reference points into the project's own list, and the save fills in the id there, so
      // the id is read only after saving. Nothing may be appended in between, as growing the list
      // could move the element.
      auto& added = project->addPreset(std::move(preset));
      projects_.save(*project);
      return *added.getId();
    });
  }

  // quote() gives the value as an SQL literal, which keeps NULL, empty text ('') and an empty blob
  // (X'') apart. The name becomes part of the statement itself, so it has to be a column name.
  std::string column(const std::string& name, std::int64_t id) {
    return queryValue<std::string>("SELECT quote(" + name + ") FROM preset WHERE id = ?", id).value_or("<no row>");
  }

  // Loads the preset, changes it and saves it in one transaction.
  void change(std::int64_t id, const std::function<void(PresetEntity&)>& apply) {
    inTransaction([&] {
      auto preset = presets_.findById(id, showId_);
      // A failed ASSERT leaves only this lambda: apply and save are skipped, but the test that
      // called change goes on.
      ASSERT_TRUE(preset);
      apply(*preset);
      presets_.save(*preset);
    });
  }

  // Set while the fixture object is built, and the framework builds a new one for each test, so
  // the project is stored before a test body starts.
  std::int64_t showId_ = *storeProject("Show").getId();
};

TEST_F(PresetRepositoryTest, NewPresetWithoutCommandsOrTagsStoresEmptyDocuments) {
  auto id = storePreset(PresetEntity("Empty"));
  EXPECT_EQ(column("commands", id), "'[]'");
  EXPECT_EQ(column("meta", id), "'{}'");
  EXPECT_EQ(column("preview", id), "X''");

  auto loaded = presets_.findById(id, showId_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->getName(), "Empty");
  EXPECT_EQ(loaded->getProjectId(), showId_);
  EXPECT_TRUE(loaded->getCommands().empty());
  EXPECT_TRUE(loaded->getMetadata().empty());
  EXPECT_TRUE(loaded->getPreviewImage().empty());
  EXPECT_EQ(loaded->getPreviewBase64(), "");
}

TEST_F(PresetRepositoryTest, CommandsTagsAndPreviewSurviveAWriteAndReloadInOrder) {
  PresetEntity preset("Stage");
  // Commands for device 10 stand on both sides of one for device 11, and the two camera moves are
  // not neighbours, so a reload that grouped by device or by type would fail the comparison. The
  // move without a tilt must come back with the value still missing.
  std::vector<PresetCommand> commands = {
      ChangeComponentSettingsCommand{10,
                                     records::PersonTrackerComponentSettingsPatch{.enabled = false, .targetFaceId = 3}},
      MoveCameraToPositionPresetCommand{10, 0.25, -0.1, 1.05},
      SetCameraGainPresetCommand{11, 1e-4},
      MoveCameraToPositionPresetCommand{10, -0.0, std::nullopt, 2.0},
  };
  for (const auto& command : commands) preset.addCommand(command);
  preset.putMetadata("role", "stage");
  preset.putMetadata("gone", "soon");
  // Putting an empty value takes the key out again, so "gone" must be absent from the reloaded
  // map.
  preset.putMetadata("gone", std::nullopt);
  preset.setPreviewImage({0x00, 0xFF, 0x10});
  auto id = storePreset(std::move(preset));

  auto loaded = presets_.findById(id, showId_);
  EXPECT_EQ(loaded->getCommands(), commands);
  EXPECT_EQ(loaded->getMetadata(), (PresetEntity::Metadata{{"role", "stage"}}));
  EXPECT_EQ(loaded->getPreviewImage(), (Bytes{0x00, 0xFF, 0x10}));
  // The bytes 00 FF 10 split into the six-bit groups 0, 15, 60 and 16, which Base64 writes as A,
  // P, 8 and Q.
  EXPECT_EQ(loaded->getPreviewBase64(), "AP8Q");
}

// A document that does not read shows as empty, but its text stays in the row through every write that did not
// replace it.
TEST_F(PresetRepositoryTest, UnreadableStoredDocumentsAreNeverOverwrittenByOtherChanges) {
  // The command lists hold an entry with a field beyond pan, tilt and zoom, an entry of an unknown
  // type, and text that breaks off. The tag maps are an array in place of an object and a number
  // in place of a text.
  const std::vector<std::pair<const char*, const char*>> documents = {
      {"commands", R"([{"type":"CAMPOS","deviceId":10,"pan":0.1,"tilt":0,"zoom":1,"roll":0}])"},
      {"commands", R"([{"type":"TELEPORT","deviceId":10}])"},
      {"commands", "[{\"type\":\"CAMGAIN\""},
      {"meta", R"(["stage"])"},
      {"meta", R"({"order":1})"},
  };
  for (const auto& [columnName, document] : documents) {
    SCOPED_TRACE(document);
    PresetEntity original("Original");
    original.addCommand(SetCameraGainPresetCommand{10, 2.0});
    original.putMetadata("role", "stage");
    auto id = storePreset(std::move(original));
    // Plain SQL plants the text without going through save, and its quoted form is kept to compare
    // with after the later writes.
    execute("UPDATE preset SET " + std::string(columnName) + " = ? WHERE id = ?", std::string(document), id);
    auto quoted = column(columnName, id);

    // Capturing has to start before the lookup, because it is the read that logs the document.
    LogCapture log;
    auto loaded = presets_.findById(id, showId_);
    EXPECT_NE(log.text().find(document), std::string::npos);
    EXPECT_EQ(loaded->getName(), "Original");
    // The two documents are parsed apart from each other, so the one that was left intact must
    // still come back with its single entry.
    if (std::string(columnName) == "commands") {
      EXPECT_TRUE(loaded->getCommands().empty());
      EXPECT_EQ(loaded->getMetadata().size(), 1u);
    } else {
      EXPECT_TRUE(loaded->getMetadata().empty());
      EXPECT_EQ(loaded->getCommands().size(), 1u);
    }

    // Each change loads the preset afresh, so the second one also shows that a kept text survives
    // being read and saved again.
    change(id, [](PresetEntity& p) { p.setName("Renamed"); });
    change(id, [](PresetEntity& p) { p.setPreviewImage({1, 2, 3}); });
    EXPECT_EQ(column(columnName, id), quoted);
    EXPECT_EQ(column("name", id), "'Renamed'");

    // Given anew, the document is replaced.
    change(id, [](PresetEntity& p) {
      p.setCommands({MoveCameraToPositionPresetCommand{10, 0.5, 0.0, 1.0}});
      p.setMetadata({{"role", "audience"}});
    });
    auto replaced = presets_.findById(id, showId_);
    EXPECT_EQ(replaced->getCommands().size(), 1u);
    EXPECT_EQ(replaced->getMetadata().at("role"), "audience");
  }
}

// A map that read is remembered as "{}" and converts to "{}" again on the rename, so the column
// does not count as changed. One that did not read would be compared with its own stored value,
// with the same result.
TEST_F(PresetRepositoryTest, NullAndEmptyTagsReadAsEmptyAndStayAsTheyAreOnRename) {
  for (const char* stored : {"NULL", "''"}) {
    SCOPED_TRACE(stored);
    auto id = storePreset(PresetEntity("Old row"));
    execute("UPDATE preset SET meta = " + std::string(stored) + " WHERE id = ?", id);
    EXPECT_TRUE(presets_.findById(id, showId_)->getMetadata().empty());
    change(id, [](PresetEntity& p) { p.setName("Renamed"); });
    EXPECT_EQ(column("meta", id), stored);
  }
}

TEST_F(PresetRepositoryTest, UpdatedIsRenewedOnlyWhenTheRowChanges) {
  PresetEntity preset("P");
  preset.addCommand(SetCameraGainPresetCommand{10, 2.0});
  auto id = storePreset(std::move(preset));
  auto before = *presets_.findById(id, showId_)->getUpdated();

  // Time has to move on before the next save, or a renewed timestamp would equal the old one and
  // the check would prove nothing.
  tick();
  change(id, [](PresetEntity& p) {
    // An equal copy of the commands and an empty map for an empty map convert to the same texts
    // that were remembered on reading.
    p.setCommands(std::vector<PresetCommand>(p.getCommands()));
    p.setMetadata({});
  });
  EXPECT_EQ(*presets_.findById(id, showId_)->getUpdated(), before);

  // This edits the live list without calling a setter. It is still noticed, because save converts
  // the list again and compares the text.
  change(id, [](PresetEntity& p) { p.getCommands().push_back(SetCameraGainPresetCommand{11, 1.0}); });
  EXPECT_EQ(*presets_.findById(id, showId_)->getUpdated(), now_);
}

TEST_F(PresetRepositoryTest, LookupsAndDeletionAreScopedToTheProject) {
  auto id = storePreset(PresetEntity("Mine"));
  auto otherId = *storeProject("Other").getId();

  EXPECT_FALSE(presets_.findById(id, otherId));
  EXPECT_FALSE(presets_.deleteById(id, otherId));
  EXPECT_EQ(count("preset"), 1);
  EXPECT_TRUE(presets_.deleteById(id, showId_));
  EXPECT_FALSE(presets_.deleteById(id, showId_));
  EXPECT_FALSE(presets_.findById(id, showId_));
}

TEST_F(PresetRepositoryTest, ListAllSpansProjectsAndWritesNeedTheCallersTransaction) {
  storePreset(PresetEntity("A"));
  storeProject("Other", {}, [] {
    std::vector<PresetEntity> presets;
    presets.emplace_back("B");
    return presets;
  }());
  EXPECT_EQ(presets_.listAll().size(), 2u);

  PresetEntity loose("loose");
  // Run inside a transaction so that the missing project is the only reason left to throw.
  EXPECT_THROW(inTransaction([&] { presets_.save(loose); }), std::invalid_argument);  // no project
  EXPECT_THROW(presets_.deleteAll(), TransactionRequiredError);
  EXPECT_EQ(inTransaction([&] { return presets_.deleteAll(); }), 2);
}

}  // namespace
}  // namespace tavo::db
