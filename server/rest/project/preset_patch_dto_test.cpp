/*
 * Checks two refusals of PresetPatchDto::fromJson(), too many commands and a move with an unknown
 * member, each next to input that must still be accepted.
 */
#include "rest/project/preset_patch_dto.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace tavo::rest {
namespace {

// Builds valid moves only, so that their number is the one thing that can make fromJson() refuse
// the preset.
nlohmann::json withCommands(std::size_t count) {
  auto commands = nlohmann::json::array();
  for (std::size_t i = 0; i < count; ++i) {
    commands.push_back({{"type", "CAMPOS"}, {"deviceId", 3}, {"pan", 0.1}, {"tilt", 0.2}, {"zoom", 1.0}});
  }
  return {{"name", "Wide"}, {"commands", std::move(commands)}};
}

TEST(PresetPatchDtoTest, APresetHoldsUpToItsBoundOfCommands) {
  EXPECT_EQ(PresetPatchDto::fromJson(withCommands(kMaxPresetCommands)).commands->size(), kMaxPresetCommands);
  // 257 is the first count over the bound; 100000 is far beyond it and must get the same answer.
  for (std::size_t count : {kMaxPresetCommands + 1, std::size_t{100000}}) {
    try {
      PresetPatchDto::fromJson(withCommands(count));
      ADD_FAILURE() << count << " commands were taken";
    } catch (const std::invalid_argument& error) {
      // The number is written out, so a changed kMaxPresetCommands fails here and has to be
      // confirmed.
      EXPECT_EQ(std::string(error.what()), "A preset has at most 256 commands");
    }
  }
}

// A member a move does not have would be dropped, and the camera sent to that axis's default instead.
TEST(PresetPatchDtoTest, AMoveMemberThatIsNoAxisIsRefused) {
  const auto patchWith = [](nlohmann::json command) {
    return nlohmann::json{{"name", "Wide"}, {"commands", nlohmann::json::array({std::move(command)})}};
  };
  // "Zoom" shows that member names are case-sensitive. The commands have no tilt either, but the
  // message names the unknown member, not the missing one.
  for (const char* member : {"fov", "Zoom", "speed"}) {
    try {
      PresetPatchDto::fromJson(patchWith({{"type", "CAMPOS"}, {"deviceId", 3}, {"pan", 0.1}, {member, 1.0}}));
      ADD_FAILURE() << member << " was taken";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), "Invalid preset command: CAMPOS has no member " + std::string(member) +
                                               ": its members are deviceId, pan, tilt and zoom (the field of view)");
    }
  }
  // Members of the other kinds are theirs to judge.
  auto gain = PresetPatchDto::fromJson(patchWith({{"type", "CAMGAIN"}, {"deviceId", 3}, {"gain", 6.0}}));
  EXPECT_EQ(gain.commands->size(), 1u);
}

}  // namespace
}  // namespace tavo::rest
