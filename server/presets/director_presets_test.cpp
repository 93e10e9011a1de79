/*
 * Checks the conversions on entities built in memory: which commands become moves, and how unset
 * axes, a missing id and a missing project come through.
 */
#include "presets/director_presets.h"

#include <gtest/gtest.h>

#include "db/test_support.h"

namespace tavo::presets {
namespace {

TEST(DirectorPresetsTest, APresetKeepsItsIdNameTagsAndOnlyItsCameraMovesInOrder) {
  db::PresetEntity preset("Stage");
  db::EntityTestAccess::setId(preset, 4);
  // The gain comes first and the second move leaves pan and zoom unset, so the expected list shows
  // both the filtering and that an unset axis does not turn into 0.
  preset.setCommands({db::SetCameraGainPresetCommand{5, 3.0}, db::MoveCameraToPositionPresetCommand{5, 0.1, 0.2, 1.0},
                      db::MoveCameraToPositionPresetCommand{6, std::nullopt, 0.3, std::nullopt}});
  preset.setMetadata({{"stage", "left"}});

  const auto value = directorPresetOf(preset);
  EXPECT_EQ(value.id, 4);
  EXPECT_EQ(value.name, "Stage");
  EXPECT_EQ(value.tags, (std::map<std::string, std::string>{{"stage", "left"}}));
  EXPECT_EQ(value.moves,
            (std::vector<devices::PresetPosition>{{5, 0.1, 0.2, 1.0}, {6, std::nullopt, 0.3, std::nullopt}}));

  db::PresetEntity gainOnly("Gain");
  gainOnly.setCommands({db::SetCameraGainPresetCommand{5, 3.0}});
  EXPECT_TRUE(directorPresetOf(gainOnly).moves.empty());
  // This preset was given no id, and the conversion passes that on instead of failing.
  EXPECT_EQ(directorPresetOf(gainOnly).id, std::nullopt);
}

TEST(DirectorPresetsTest, AProjectCarriesItsIdAndPresetsAndNoneStaysNone) {
  EXPECT_EQ(directorProjectOf(std::nullopt), std::nullopt);
  db::ProjectEntity project("Project");
  project.getPresets().emplace_back("A");
  project.getPresets().emplace_back("B");
  const auto value = directorProjectOf(project);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->id, project.getId());
  // ASSERT stops the test here on a wrong size, since index 1 is read next.
  ASSERT_EQ(value->presets.size(), 2u);
  EXPECT_EQ(value->presets[1].name, "B");
}

}  // namespace
}  // namespace tavo::presets
