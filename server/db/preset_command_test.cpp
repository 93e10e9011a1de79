/*
 * Checks how preset commands and settings patches behave as values: equality with its matching
 * hash, the test for impossible camera positions, the text forms, the device reference, and what
 * HorseCourseSettings accepts. The larger tests walk a table and report the name of the row that
 * fails. Expected texts and fault messages are spelled out literally, so a renamed component,
 * another component order or another number format shows up here. The tests share nothing but the
 * constant kNaN, so they can run in any order.
 */
#include "db/preset_command.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

namespace tavo::db {
namespace {

// The built-in == finds a NaN unequal even to itself, so a row that expects two commands holding
// it to be equal passes only if commands compare doubles in another way.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PresetCommandTest, EqualityFollowsKindAndBitPatterns) {
  struct Case {
    const char* name;
    // Both sides have the common type PresetCommand, so one row can set two different kinds
    // against each other.
    PresetCommand a;
    PresetCommand b;
    bool equal;
  };
  // The first rows pin two departures from plain double comparison. NaN and -NaN differ in their
  // sign bit and still count as equal, while 0.0 and -0.0, which == calls equal, count as
  // different. An absent gain is not a gain of 0.0, and an empty patch of one kind equals neither
  // an empty patch of another kind nor no patch. The last row holds the ids 1, 2 against 2, 1, so
  // the order within a list counts.
  const Case cases[] = {
      {"all absent", MoveCameraToPositionPresetCommand{}, MoveCameraToPositionPresetCommand{}, true},
      {"NaN equals NaN", MoveCameraToPositionPresetCommand{1, kNaN, 0, 1},
       MoveCameraToPositionPresetCommand{1, -kNaN, 0, 1}, true},
      {"0.0 differs from -0.0", MoveCameraToPositionPresetCommand{1, 0.0, 0, 1},
       MoveCameraToPositionPresetCommand{1, -0.0, 0, 1}, false},
      {"absent differs from 0", SetCameraGainPresetCommand{1, {}}, SetCameraGainPresetCommand{1, 0.0}, false},
      {"same device, other kind", MoveCameraToPositionPresetCommand{1}, SetCameraGainPresetCommand{1}, false},
      {"patches compared by value",
       ChangeComponentSettingsCommand{1, records::HeadTrackingDirectorComponentSettingsPatch{.sensitivity = 0.5f}},
       ChangeComponentSettingsCommand{1, records::HeadTrackingDirectorComponentSettingsPatch{.sensitivity = 0.5f}},
       true},
      {"patches of other kinds", ChangeComponentSettingsCommand{1, records::HorseTrackerComponentSettingsPatch{}},
       ChangeComponentSettingsCommand{1, records::PersonTrackerComponentSettingsPatch{}}, false},
      {"patch against none", ChangeComponentSettingsCommand{1, records::HorseTrackerComponentSettingsPatch{}},
       ChangeComponentSettingsCommand{1, {}}, false},
      {"lists compared element by element",
       ChangeComponentSettingsCommand{
           1, records::LectureDirectorComponentSettingsPatch{.blackboardPresetIds = std::vector<std::int64_t>{1, 2}}},
       ChangeComponentSettingsCommand{
           1, records::LectureDirectorComponentSettingsPatch{.blackboardPresetIds = std::vector<std::int64_t>{2, 1}}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
    if (c.equal) {
      // A hash container finds an equal key only if its hash is equal too. Unequal commands may
      // share a hash, so nothing is asked of them.
      EXPECT_EQ(std::hash<PresetCommand>{}(c.a), std::hash<PresetCommand>{}(c.b));
    }
  }
}

TEST(PresetCommandTest, EqualCommandsCountOnceInAHashSet) {
  // Five inserts leave three entries: the two moves collapse into one, the gain stands alone, and
  // the two patches collapse into one. If NaN pans compared as plain doubles, both moves would
  // stay and the size would be 4.
  std::unordered_set<PresetCommand> applied;
  applied.insert(MoveCameraToPositionPresetCommand{4, kNaN, 0.1, 1.0});
  applied.insert(MoveCameraToPositionPresetCommand{4, kNaN, 0.1, 1.0});
  applied.insert(SetCameraGainPresetCommand{4, 12.0});
  applied.insert(ChangeComponentSettingsCommand{4, records::PersonTrackerComponentSettingsPatch{.enabled = true}});
  applied.insert(ChangeComponentSettingsCommand{4, records::PersonTrackerComponentSettingsPatch{.enabled = true}});
  EXPECT_EQ(applied.size(), 3u);
}

TEST(PresetCommandTest, PositionsNoCameraCanTakeNameTheirField) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    MoveCameraToPositionPresetCommand command;
    // No value means that the position is accepted; otherwise the text begins with the field at
    // fault.
    std::optional<std::string> fault;
  };
  // The limits belong to the allowed range: a pan or tilt of exactly 6.283185307179586 passes in
  // either direction, and so does a zoom of that size. Zoom must lie above 0, so 1e-9 passes and
  // 0.0 does not. An infinite tilt is reported as not finite although it is also beyond a full
  // turn, so finiteness has to be tested before the range. In the last row all three fields are
  // bad and pan is the one reported.
  const Case cases[] = {
      {"absent values stand for the defaults", {1}, std::nullopt},
      {"a full turn either way", {1, -6.283185307179586, 6.283185307179586, 6.283185307179586}, std::nullopt},
      {"the smallest field of view", {1, 0, 0, 1e-9}, std::nullopt},
      {"pan beyond a full turn", {1, 1e308, 0, 1}, "pan 1.0E308 is beyond a full turn"},
      {"tilt beyond a full turn", {1, 0, -1e308, 1}, "tilt -1.0E308 is beyond a full turn"},
      {"pan NaN", {1, kNaN, 0, 1}, "pan is not a finite number"},
      {"tilt infinite", {1, 0, -kInfinity, 1}, "tilt is not a finite number"},
      {"zoom 0", {1, 0, 0, 0.0}, "zoom 0.0 is not above 0"},
      {"zoom negative", {1, 0, 0, -1.0}, "zoom -1.0 is not above 0"},
      {"zoom beyond a full turn", {1, 0, 0, 1e308}, "zoom 1.0E308 is beyond a full turn"},
      {"the first fault is named", {1, kNaN, kNaN, -1.0}, "pan is not a finite number"},
  };
  for (const Case& c : cases) EXPECT_EQ(impossiblePosition(c.command), c.fault) << c.name;
}

TEST(PresetCommandTest, TextForms) {
  EXPECT_EQ(toString(MoveCameraToPositionPresetCommand{4, 0.25, -0.1, 1.05}),
            "MoveCameraToPositionPresetCommand[deviceId=4, pan=0.25, tilt=-0.1, zoom=1.05]");
  EXPECT_EQ(toString(SetCameraGainPresetCommand{4, 12.0}), "SetCameraGainPresetCommand[deviceId=4, gain=12.0]");
  // Pins the number format at both ends: 1.0e-4 and 1.0e7 take the exponent form with a capital E
  // and at least one decimal, while 12.0 above stays plain. The absent device id prints as null.
  EXPECT_EQ(toString(MoveCameraToPositionPresetCommand{{}, 1.0e-4, kNaN, 1.0e7}),
            "MoveCameraToPositionPresetCommand[deviceId=null, pan=1.0E-4, tilt=NaN, zoom=1.0E7]");
  EXPECT_EQ(toString(ChangeComponentSettingsCommand{2, {}}),
            "ChangeComponentSettingsCommand[deviceId=2, settings=null]");
  // Default border limits print as a full turn to either side, not as zeros, so they can be told
  // from limits that were set to 0.
  EXPECT_EQ(toString(ChangeComponentSettingsCommand{
                2, records::HorseTrackerComponentSettingsPatch{.enabled = false,
                                                               .detectionLimits = geometry::BorderLimits()}}),
            "ChangeComponentSettingsCommand[deviceId=2, settings=HorseTrackerComponentSettingsPatch[enabled=false, "
            "trackingMode=null, detectionLimits=BorderLimits[rightBorder=6.283185307179586, "
            "leftBorder=-6.283185307179586, topBorder=6.283185307179586, bottomBorder=-6.283185307179586]]]");
  // The float prints with its own short digits, 0.5093774; widened to a double first, it would
  // show more of them.
  EXPECT_EQ(toString(records::ComponentSettingsPatch(records::HeadTrackingDirectorComponentSettingsPatch{
                .sensitivity = 0.5093774f,
                .target = geometry::Point(0.5, 0.33),
                .blockedAxes = geometry::BlockedAxes(true, false, false)})),
            "HeadTrackingDirectorComponentSettingsPatch[enabled=null, ruleOfThirds=null, sensitivity=0.5093774, "
            "target=Point{x=0.5, y=0.33}, borderLimits=null, targetShotSize=null, panicBehavior=null, "
            "focusAssistEnabled=null, steadyRadius=null, steadyResumeTimeSeconds=null, "
            "blockedAxes=BlockedAxes[pan=true, tilt=false, zoom=false], blockMovementWhenLive=null]");
  // The first 78 characters end right after the closing bracket of the id list, so this check does
  // not depend on the components that follow it.
  EXPECT_EQ(toString(records::ComponentSettingsPatch(records::LectureDirectorComponentSettingsPatch{
                         .blackboardPresetIds = std::vector<std::int64_t>{3, 1}}))
                .substr(0, 78),
            "LectureDirectorComponentSettingsPatch[enabled=null, blackboardPresetIds=[3, 1]");
}

TEST(PresetCommandTest, EveryKindNamesItsDevice) {
  // Only the device id is set, which shows that the lookup does not need the other components.
  const PresetCommand commands[] = {MoveCameraToPositionPresetCommand{7}, SetCameraGainPresetCommand{7},
                                    ChangeComponentSettingsCommand{7}};
  for (const auto& command : commands) {
    SCOPED_TRACE(commandType(command));
    EXPECT_TRUE(referencesDevice(command));
    EXPECT_EQ(referencedDeviceId(command), 7);
  }
  // A kind that has a device field still gives no id when that field is absent.
  EXPECT_EQ(referencedDeviceId(SetCameraGainPresetCommand{{}, 1.0}), std::nullopt);
}

TEST(PresetCommandTest, PatchKindsAndTheirComponents) {
  // An optional equals false only when it holds false, so a patch that leaves the flag unset would
  // fail here. The next line covers that unset state.
  EXPECT_EQ(enabled(records::PersonTrackerComponentSettingsPatch{.enabled = false}), false);
  EXPECT_EQ(enabled(records::LectureDirectorComponentSettingsPatch{}), std::nullopt);
  EXPECT_EQ(records::patchType(records::HorseTrackingDirectorComponentSettingsPatch{}), "HORSE_DIRECTOR");
  EXPECT_EQ(records::patchedComponentName(records::HeadTrackingDirectorComponentSettingsPatch{}),
            "HeadTrackingDirectorComponent");
}

TEST(HorseCourseSettingsTest, ClampsAdherenceAndChecksEnabledCourses) {
  // Adherence is held to the range 0.5 to 1.0, also for a disabled course: 0.2 is raised to 0.5,
  // 2.0 is lowered to 1.0, and 0.8 stays.
  EXPECT_EQ(records::HorseCourseSettings(false, {}, 0.2).adherence(), 0.5);
  EXPECT_EQ(records::HorseCourseSettings(false, {}, 2.0).adherence(), 1.0);
  EXPECT_EQ(records::HorseCourseSettings(false, {}, 0.8).adherence(), 0.8);
  // Neighbours on both sides of the pan seam lie close together, not a full turn apart.
  EXPECT_NO_THROW(records::HorseCourseSettings(true, {{3.14, 0}, {-3.14, 0}}, 0.8));
  // These pans differ by 6.2831853, about 7e-9 short of a full turn, so they count as one repeated
  // point. The pair above leaves a gap of about 0.003 across the seam and passes.
  EXPECT_THROW(records::HorseCourseSettings(true, {{3.14159265, 0}, {-3.14159265, 0}}, 0.8), std::invalid_argument);
  EXPECT_THROW(records::HorseCourseSettings(true, {{0, 0}}, 0.8), std::invalid_argument);
  // The points are checked only when the course is enabled, so a disabled course may hold a
  // repeated point, or no points as above.
  EXPECT_NO_THROW(records::HorseCourseSettings(false, {{0, 0}, {0, 0}}, 0.8));
  // Points the neighbour test lets through but no path can be made of.
  EXPECT_THROW(records::HorseCourseSettings(true, {{1e300, 0}, {0, 0}}, 0.8), std::invalid_argument);
  EXPECT_NO_THROW(records::HorseCourseSettings(false, {{1e300, 0}, {0, 0}}, 0.8));
}

}  // namespace
}  // namespace tavo::db
