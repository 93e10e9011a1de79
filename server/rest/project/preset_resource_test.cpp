/*
 * Adds, updates and deletes presets through the resource and compares the answers with what the
 * database then holds. GUI updates and analytics events are drained with take(), so each check
 * covers what happened since the previous one. Refusals are run as a table against one stored
 * preset, with a single look at the database at the end. Deletion is the case where timing counts,
 * as its GUI update follows the answer with a delay.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "rest/project/preset_resource_fixture.h"

namespace tavo::rest::preset_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(PresetResourceTest, AddStoresAFittedJpegAndAnnouncesIt) {
  store("Existing", {});
  json body = {
      {"name", "Speaker close"},
      {"previewBase64", pngBase64(1920, 1080)},
      {"commands",
       json::array({parseJson(db::toJson(db::PresetCommand(moveOf(camera_, 0.3))).dump()),
                    parseJson(db::toJson(db::PresetCommand(db::SetCameraGainPresetCommand{camera_.id(), 6.0})).dump()),
                    {{"type", "COMPSET"},
                     {"deviceId", camera_.id()},
                     {"settings", {{"type", "HEAD_DIRECTOR"}, {"enabled", true}}}}})},
      {"metadata", {{"role", "speaker"}, {"x", nullptr}}}};
  // The numbers in the event follow from the body: three commands, one of which changes settings,
  // and two metadata entries including the null one. The preset count is 2 because "Existing" was
  // stored beforehand.
  auto added = call(verb::post, "/add", body.dump());
  ASSERT_EQ(added.status, 204) << added.body;
  EXPECT_THAT(typesOf(stack_.gui.take()), ElementsAre(GUIUpdateType::PROJECT_UPDATED));
  EXPECT_THAT(
      events_.take(),
      ElementsAre(R"(preset_added {"change_settings_count":1,"command_count":3,"metadata_count":2,"preset_count":2})"));

  auto project = call(verb::get, "").status;  // no such route: the list comes with the project
  EXPECT_EQ(project, 404);
  auto presets = stack_.database->transactions().inReadOnlyTransaction(
      [&] { return stack_.activeProject.getActiveProject(false, true)->getPresets(); });
  ASSERT_EQ(presets.size(), 2u);
  // Does not rely on the order in which the project lists its presets.
  const auto& preset = presets[1].getName() == "Speaker close" ? presets[1] : presets[0];
  // The entry with the null value is dropped when the preset is stored, although the event counted
  // it.
  EXPECT_EQ(preset.getMetadata(), (db::PresetEntity::Metadata{{"role", "speaker"}}));
  EXPECT_EQ(preset.getCommands().size(), 3u);
  // 1920 x 1080 shrinks by a factor of three.
  EXPECT_EQ(pictureSize(preset.getPreviewBase64()), cv::Size(640, 360));
}

TEST_F(PresetResourceTest, RefusedAddsAndUpdatesStoreNothing) {
  auto id = store("Kept", {}, {{"role", "speaker"}});
  struct Case {
    verb method;
    std::string path;
    std::string body;
    int status;
    std::string message;
  };
  auto preview = pngBase64(64, 36);
  // Dumps the body as it is given. The json parameter is what lets a row pass a plain braced list.
  auto withName = [&](json body) { return body.dump(); };
  // 2 MiB that are no picture. The row using it expects "too large" rather than "invalid", so the
  // size has to be judged before the bytes are decoded as an image.
  std::string large(2 * 1024 * 1024, 'x');
  // Each move is valid on its own, so a list from here can be refused only for its length.
  auto commands = [&](std::size_t count) {
    auto list = json::array();
    for (std::size_t i = 0; i < count; ++i) {
      list.push_back(parseJson(db::toJson(db::PresetCommand(moveOf(camera_, 0.1))).dump()));
    }
    return list;
  };
  auto move = [&](double pan, double tilt, double zoom) {
    return json{{"type", "CAMPOS"}, {"deviceId", camera_.id()}, {"pan", pan}, {"tilt", tilt}, {"zoom", zoom}};
  };
  const std::string tooMany = "A preset has at most " + std::to_string(kMaxPresetCommands) + " commands";
  // Most rows spoil one thing and keep what is checked before it valid, so the message shows which
  // check answered. An empty body counts as a missing name for an add but as a missing patch for
  // an update. Rows that pair the name "Renamed" with a bad field test that an update is refused
  // as a whole: the name must not slip through.
  const std::vector<Case> cases = {
      {verb::post, "/add", "", 400, "Preset name is required"},
      {verb::post, "/add", withName({{"name", "   "}, {"previewBase64", preview}}), 400, "Preset name is required"},
      {verb::post, "/add", withName({{"name", "A"}, {"commands", json::array()}, {"metadata", json::object()}}), 400,
       "Preview image is required"},
      {verb::post, "/add", withName({{"name", "A"}, {"previewBase64", preview}, {"metadata", json::object()}}), 400,
       "Commands are required"},
      {verb::post, "/add", withName({{"name", "A"}, {"previewBase64", preview}, {"commands", json::array()}}), 400,
       "Metadata is required"},
      {verb::post, "/add",
       withName({{"name", "A"}, {"previewBase64", "%%%"}, {"commands", json::array()}, {"metadata", json::object()}}),
       400, "Preview image is invalid or too small"},
      {verb::put, "/" + std::to_string(id), "", 400, "Patch is required"},
      {verb::put, "/" + std::to_string(id + 100), "{}", 404, ""},
      {verb::put, "/" + std::to_string(id),
       withName({{"name", "Renamed"}, {"previewBase64", core::encodeBase64(large)}}), 400,
       "Preview image is too large"},
      {verb::delete_, "/" + std::to_string(id + 100), "", 404, ""},
      {verb::post, "/add",
       withName({{"name", "A"},
                 {"previewBase64", preview},
                 {"commands", commands(kMaxPresetCommands + 1)},
                 {"metadata", json::object()}}),
       400, tooMany},
      {verb::put, "/" + std::to_string(id), withName({{"commands", commands(1000)}}), 400, tooMany},
      // Positions no camera can take, named by command and field; what the command leaves out is the default.
      {verb::post, "/add",
       withName({{"name", "A"},
                 {"previewBase64", preview},
                 {"commands", json::array({move(0.1, 0, 1), move(1e308, 0, 1)})},
                 {"metadata", json::object()}}),
       400, "Command 2 (CAMPOS): pan 1.0E308 is beyond a full turn"},
      {verb::put, "/" + std::to_string(id), withName({{"commands", json::array({move(0, -1e308, 1)})}}), 400,
       "Command 1 (CAMPOS): tilt -1.0E308 is beyond a full turn"},
      {verb::put, "/" + std::to_string(id), withName({{"name", "Renamed"}, {"commands", json::array({move(0, 0, 0)})}}),
       400, "Command 1 (CAMPOS): zoom 0.0 is not above 0"},
      {verb::put, "/" + std::to_string(id), withName({{"commands", json::array({move(0, 0, -1)})}}), 400,
       "Command 1 (CAMPOS): zoom -1.0 is not above 0"},
      {verb::put, "/" + std::to_string(id), withName({{"commands", json::array({move(0, 0, 1e308)})}}), 400,
       "Command 1 (CAMPOS): zoom 1.0E308 is beyond a full turn"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.method, c.path, c.body);
    // The body is cut short because one row carries almost 2.8 million characters of base64.
    EXPECT_EQ(answer.status, c.status) << c.path << " " << c.body.substr(0, 80);
    if (c.status == 400) {
      EXPECT_EQ(answer.body, c.message);
    }
  }
  // Looking once after the loop covers the whole table: a single row that announced or stored
  // something would fail these checks.
  EXPECT_THAT(stack_.gui.take(), IsEmpty());
  EXPECT_THAT(events_.take(), IsEmpty());
  EXPECT_EQ(stored(id)->getName(), "Kept");
  auto count = stack_.database->transactions().inReadOnlyTransaction(
      [&] { return stack_.activeProject.getActiveProject(false, true)->getPresets().size(); });
  EXPECT_EQ(count, 1u);
}

TEST_F(PresetResourceTest, UpdateChangesOnlyWhatTheBodyNamesAndDeleteAnnouncesLater) {
  auto id = store("Wide", {moveOf(camera_, 0.1)}, {{"role", "speaker"}});
  // A blank name counts as not given. The request still succeeds, keeps "Wide" and its command,
  // and is announced like any other update.
  auto blankName = call(verb::put, "/" + std::to_string(id), R"({"name": "  "})");
  ASSERT_EQ(blankName.status, 200) << blankName.body;
  EXPECT_EQ(blankName.parsed()["name"], "Wide");
  EXPECT_EQ(blankName.parsed()["commands"].size(), 1u);
  EXPECT_THAT(typesOf(stack_.gui.take()), ElementsAre(GUIUpdateType::PROJECT_UPDATED));
  EXPECT_THAT(events_.take(), ElementsAre("preset_updated {}"));

  // Empty is not the same as absent: an empty list or object clears the field, while the request
  // above left out both and kept them.
  auto cleared = call(verb::put, "/" + std::to_string(id), R"({"name": "Close", "commands": [], "metadata": {}})");
  EXPECT_EQ(cleared.parsed()["name"], "Close");
  EXPECT_EQ(stored(id)->getCommands().size(), 0u);
  EXPECT_TRUE(stored(id)->getMetadata().empty());

  // Drops the update from the request above, so that what is taken later can come only from the
  // deletion.
  stack_.gui.take();
  EXPECT_EQ(call(verb::delete_, "/" + std::to_string(id)).status, 204);
  EXPECT_FALSE(stored(id));
  EXPECT_THAT(stack_.gui.take(), IsEmpty());  // 50 ms later
  // 300 ms leaves ample room over the 50 ms delay on a slow machine. The preset is gone from the
  // database at once; only the announcement is late, and it must come exactly once.
  std::this_thread::sleep_for(300ms);
  EXPECT_THAT(typesOf(stack_.gui.take()), ElementsAre(GUIUpdateType::PROJECT_UPDATED));
}

}  // namespace
}  // namespace tavo::rest::preset_testing
