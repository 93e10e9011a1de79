/*
 * Checks the JSON form of commands, patches and tags in both directions: tables of documents that
 * must read or fail in lenient and strict mode, then exact written texts, then round trips through
 * text. The small read helpers parse a literal and pass the mode on, and fullPatches supplies one
 * filled patch of each kind to both the round trip and the list test. In the tables the two modes
 * part only over unknown keys. Error messages are matched by fragments, so their remaining wording
 * may change freely.
 */
#include "db/preset_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/json_text.h"

namespace tavo::db {
namespace {

using geometry::BorderLimits;
using geometry::CoursePoint;
using geometry::Point;
using ::testing::HasSubstr;

constexpr auto kLenient = records::JsonReadMode::kLenient;
constexpr auto kStrict = records::JsonReadMode::kStrict;

// Parses with Json::parse directly, so the rows of both tables have to be well-formed JSON.
// Malformed texts are tried further down through the list reader, which does its own parsing.
PresetCommand readCommand(std::string_view text, records::JsonReadMode mode) {
  return readPresetCommand(records::Json::parse(text), mode);
}

records::ComponentSettingsPatch readPatch(std::string_view text, records::JsonReadMode mode) {
  return readComponentSettingsPatch(records::Json::parse(text), mode);
}

// One document and the command that it must give in either mode.
struct ReadCase {
  const char* name;
  const char* json;
  PresetCommand expected;
};

// Documents that both readers accept, with the command they must give.
const ReadCase kReadable[] = {
    {"all components null", R"({"type":"CAMPOS","deviceId":null,"pan":null,"tilt":null,"zoom":null})",
     MoveCameraToPositionPresetCommand{}},
    {"missing keys are absent", R"({"type":"CAMGAIN","gain":3.0})", SetCameraGainPresetCommand{.gain = 3.0}},
    {"keys in any order, integers for floats", R"({"zoom":1,"tilt":0,"pan":-2,"deviceId":4,"type":"CAMPOS"})",
     MoveCameraToPositionPresetCommand{4, -2.0, 0.0, 1.0}},
    {"exponent form", R"({"type":"CAMGAIN","deviceId":1,"gain":1.0E-4})", SetCameraGainPresetCommand{1, 1.0e-4}},
    {"settings null", R"({"type":"COMPSET","deviceId":2,"settings":null})", ChangeComponentSettingsCommand{2, {}}},
    {"patch with only its type", R"({"type":"COMPSET","deviceId":2,"settings":{"type":"HORSE_TRACK"}})",
     ChangeComponentSettingsCommand{2, records::HorseTrackerComponentSettingsPatch{}}},
    {"enabled null and missing alike", R"({"type":"COMPSET","settings":{"type":"PERSON_TRACK","enabled":null}})",
     ChangeComponentSettingsCommand{{}, records::PersonTrackerComponentSettingsPatch{}}},
    {"head director shot size by name",
     R"({"type":"COMPSET","settings":{"type":"HEAD_DIRECTOR","targetShotSize":"WIDE"}})",
     ChangeComponentSettingsCommand{
         {}, records::HeadTrackingDirectorComponentSettingsPatch{.targetShotSize = geometry::ShotSize::WIDE}}},
    {"horse director shot size as number",
     R"({"type":"COMPSET","settings":{"type":"HORSE_DIRECTOR","targetShotSize":0.15}})",
     ChangeComponentSettingsCommand{{}, records::HorseTrackingDirectorComponentSettingsPatch{.targetShotSize = 0.15f}}},
    {"course with only points is disabled at the lowest adherence",
     R"({"type":"COMPSET","settings":{"type":"HORSE_DIRECTOR","course":{"points":[{"pan":1,"tilt":2}]}}})",
     ChangeComponentSettingsCommand{{},
                                    records::HorseTrackingDirectorComponentSettingsPatch{
                                        .course = records::HorseCourseSettings(false, {{1, 2}}, 0.5)}}},
    {"course adherence clamped",
     R"({"type":"COMPSET","settings":{"type":"HORSE_DIRECTOR","course":{"enabled":false,"adherence":2}}})",
     ChangeComponentSettingsCommand{
         {},
         records::HorseTrackingDirectorComponentSettingsPatch{.course = records::HorseCourseSettings(false, {}, 1.0)}}},
    {"disabled course may repeat a point",
     R"({"type":"COMPSET","settings":{"type":"HORSE_DIRECTOR","course":{"points":[{"pan":1,"tilt":1},{"pan":1,"tilt":1}]}}})",
     ChangeComponentSettingsCommand{{},
                                    records::HorseTrackingDirectorComponentSettingsPatch{
                                        .course = records::HorseCourseSettings(false, {{1, 1}, {1, 1}}, 0.5)}}},
    {"empty preset id list", R"({"type":"COMPSET","settings":{"type":"LECTURE_DIRECTOR","blackboardPresetIds":[]}})",
     ChangeComponentSettingsCommand{
         {}, records::LectureDirectorComponentSettingsPatch{.blackboardPresetIds = std::vector<std::int64_t>{}}}},
    {"border limits with missing borders read as 0",
     R"({"type":"COMPSET","settings":{"type":"PERSON_TRACK","detectionLimits":{"rightBorder":1}}})",
     ChangeComponentSettingsCommand{
         {}, records::PersonTrackerComponentSettingsPatch{.detectionLimits = BorderLimits(1, 0, 0, 0)}}},
    {"whole number with a fraction for an integer",
     R"({"type":"COMPSET","settings":{"type":"PERSON_TRACK","targetFaceId":7.0}})",
     ChangeComponentSettingsCommand{{}, records::PersonTrackerComponentSettingsPatch{.targetFaceId = 7}}},
};

TEST(PresetJsonTest, ReadsDocumentsUnderBothModes) {
  // Several rows pin a default or a conversion. A course without "enabled" is disabled, and one
  // without "adherence" gets 0.5, the lowest value; an adherence of 2 becomes 1.0. A border that
  // is missing reads as 0, so {"rightBorder":1} gives the limits 1, 0, 0, 0. The whole number 7.0
  // is accepted for an integer field. The key targetShotSize holds a name such as "WIDE" for the
  // head director but a number such as 0.15 for the horse director.
  for (const auto& c : kReadable) {
    // The rows hold no unknown keys, so the mode must make no difference to the result.
    for (auto mode : {kLenient, kStrict}) {
      SCOPED_TRACE(c.name);
      // The read after << runs only when the comparison fails, to show the command that was really
      // read.
      EXPECT_EQ(readCommand(c.json, mode), c.expected) << toString(readCommand(c.json, mode));
    }
  }
}

struct UnreadableCase {
  const char* name;
  const char* json;
  // True for a row whose one fault is an unknown key, at whatever depth; such a document fails
  // only in strict mode.
  bool lenientReads;  // the shared reader ignores unknown keys
  // A fragment of the strict reader's message. Where it starts with a path, that path is checked
  // too: "settings.target: " stands for a key inside the target of the patch.
  const char* message;
};

// Names of kinds and enum constants must match in case, so "campos" and "single" are refused.
// Integers neither wrap nor round: 9223372036854775808 is one above the largest signed 64-bit
// value, 2147483648 is one above the largest signed 32-bit value, and 4.5 has a fraction. List
// positions count from 0, so [1,null] reports blackboardPresetIds[1]. Rules that belong to a
// value, such as the two points an enabled course needs, also surface as read errors with the path
// of that value in front.
const UnreadableCase kUnreadable[] = {
    {"no type", R"({"deviceId":1,"gain":1})", false, "missing \"type\""},
    {"type not a text", R"({"type":1,"gain":1})", false, "missing \"type\""},
    {"unknown kind", R"({"type":"CAMZOOM","deviceId":1})", false, "type: \"CAMZOOM\" names no known kind"},
    {"kind in lower case", R"({"type":"campos"})", false, "names no known kind"},
    {"unknown key", R"({"type":"CAMPOS","deviceId":1,"speed":0.5})", true, "unknown key \"speed\""},
    {"key of another kind", R"({"type":"CAMGAIN","pan":0.5})", true, "unknown key \"pan\""},
    {"unknown key inside a patch", R"({"type":"COMPSET","settings":{"type":"HORSE_TRACK","extra":1}})", true,
     "settings: unknown key \"extra\""},
    {"unknown key inside a value", R"({"type":"COMPSET","settings":{"type":"HEAD_DIRECTOR","target":{"x":0,"z":1}}})",
     true, "settings.target: unknown key \"z\""},
    {"patch without type", R"({"type":"COMPSET","settings":{"enabled":true}})", false, "settings: missing \"type\""},
    {"patch of unknown kind", R"({"type":"COMPSET","settings":{"type":"CAM_SYNC"}})", false, "names no known kind"},
    {"not an object", R"([1,2])", false, "expected an object"},
    {"device id text", R"({"type":"CAMPOS","deviceId":"4"})", false, "deviceId: expected an integer"},
    {"device id fraction", R"({"type":"CAMPOS","deviceId":4.5})", false, "deviceId: integer out of range"},
    {"device id beyond 64 bits", R"({"type":"CAMPOS","deviceId":9223372036854775808})", false, "out of range"},
    {"pan a boolean", R"({"type":"CAMPOS","pan":true})", false, "pan: expected a number"},
    {"pan an arbitrary text", R"({"type":"CAMPOS","pan":"0.5"})", false, "pan: expected a number"},
    {"enum name in lower case", R"({"type":"COMPSET","settings":{"type":"PERSON_TRACK","trackingMode":"single"}})",
     false, "settings.trackingMode: \"single\" is not a constant of TrackingMode"},
    {"enum as number", R"({"type":"COMPSET","settings":{"type":"HEAD_DIRECTOR","targetShotSize":2}})", false,
     "not a constant of ShotSize"},
    {"horse shot size as name", R"({"type":"COMPSET","settings":{"type":"HORSE_DIRECTOR","targetShotSize":"WIDE"}})",
     false, "targetShotSize: expected a number"},
    {"face id beyond 32 bits", R"({"type":"COMPSET","settings":{"type":"PERSON_TRACK","targetFaceId":2147483648}})",
     false, "targetFaceId: integer out of range"},
    {"flag as number", R"({"type":"COMPSET","settings":{"type":"PERSON_TRACK","enabled":1}})", false,
     "enabled: expected true or false"},
    {"null in the preset id list",
     R"({"type":"COMPSET","settings":{"type":"LECTURE_DIRECTOR","blackboardPresetIds":[1,null]}})", false,
     "blackboardPresetIds[1]: a list element must not be null"},
    {"border limits crossed",
     R"({"type":"COMPSET","settings":{"type":"PERSON_TRACK","detectionLimits":{"rightBorder":0,"leftBorder":1,"topBorder":1,"bottomBorder":0}}})",
     false, "detectionLimits: rightBorder must be greater than leftBorder"},
    {"enabled course of one point",
     R"({"type":"COMPSET","settings":{"type":"HORSE_DIRECTOR","course":{"enabled":true,"points":[{"pan":0,"tilt":0}]}}})",
     false, "course: A course needs at least two points and every adjacent pair must differ"},
    {"enabled course without points",
     R"({"type":"COMPSET","settings":{"type":"HORSE_DIRECTOR","course":{"enabled":true}}})", false,
     "A course needs at least two points and every adjacent pair must differ"},
    {"enabled course repeating a point",
     R"({"type":"COMPSET","settings":{"type":"HORSE_DIRECTOR","course":{"enabled":true,"points":[{"pan":1,"tilt":1},{"pan":1,"tilt":1}]}}})",
     false, "every adjacent pair must differ"},
};

TEST(PresetJsonTest, RefusesDocumentsThatCannotBeRead) {
  for (const auto& c : kUnreadable) {
    SCOPED_TRACE(c.name);
    // Caught by hand rather than with EXPECT_THROW because the message has to be examined as well.
    try {
      readCommand(c.json, kStrict);
      // Without this line a document that reads without error would skip the catch block and pass
      // unnoticed.
      ADD_FAILURE() << "strict reader accepted " << c.json;
    } catch (const records::JsonReadError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.message));
    }
    if (c.lenientReads) {
      // A key that is valid for another kind, such as "pan" in a gain command, counts as unknown
      // and is skipped as well.
      EXPECT_NO_THROW(readCommand(c.json, kLenient));
    } else {
      // Lenient reading forgives nothing but unknown keys: a missing kind, a wrong type, a number
      // out of range or an invalid course fails here too.
      EXPECT_THROW(readCommand(c.json, kLenient), records::JsonReadError);
    }
  }
}

TEST(PresetJsonTest, LenientReaderDropsUnknownKeysAndKeepsTheRest) {
  // The extra "unit" is dropped, while the device id 3 and the gain 2.5 are kept.
  EXPECT_EQ(readCommand(R"({"type":"CAMGAIN","deviceId":3,"gain":2.5,"unit":"dB"})", kLenient),
            PresetCommand(SetCameraGainPresetCommand{3, 2.5}));
  // Here "type" follows an unknown key that holds a whole object. The object is skipped, and the
  // kind is still found, so a reader must not count on "type" coming first even though the writer
  // puts it there.
  EXPECT_EQ(readPatch(R"({"enabled":false,"extra":{"a":1},"type":"AUTO_MOVE","presetFilterKey":"room"})", kLenient),
            records::ComponentSettingsPatch(
                records::AutoMoveDirectorComponentSettingsPatch{.enabled = false, .presetFilterKey = "room"}));
}

TEST(PresetJsonTest, WritesEveryComponentWithTypeFirst) {
  EXPECT_EQ(writeJsonText(toJson(MoveCameraToPositionPresetCommand{})),
            R"({"type":"CAMPOS","deviceId":null,"pan":null,"tilt":null,"zoom":null})");
  EXPECT_EQ(writeJsonText(toJson(MoveCameraToPositionPresetCommand{4, 0.25, -0.1, 1.05})),
            R"({"type":"CAMPOS","deviceId":4,"pan":0.25,"tilt":-0.1,"zoom":1.05})");
  EXPECT_EQ(writeJsonText(toJson(SetCameraGainPresetCommand{4, 12.0})),
            R"({"type":"CAMGAIN","deviceId":4,"gain":12.0})");
  // Small numbers use the exponent form with a capital E, which is valid JSON, and 12.0 above
  // keeps its fraction so that it still looks like a floating-point number.
  EXPECT_EQ(writeJsonText(toJson(SetCameraGainPresetCommand{4, 1.0e-4})),
            R"({"type":"CAMGAIN","deviceId":4,"gain":1.0E-4})");
  // Inside a command the patch becomes a nested object with its own "type". The enum is written by
  // name, and detectionLimits, which is not set, appears as null.
  EXPECT_EQ(writeJsonText(toJson(ChangeComponentSettingsCommand{
                4, records::HorseTrackerComponentSettingsPatch{.enabled = true,
                                                               .trackingMode = records::TrackingMode::MANUAL}})),
            R"({"type":"COMPSET","deviceId":4,"settings":{"type":"HORSE_TRACK","enabled":true,)"
            R"("trackingMode":"MANUAL","detectionLimits":null}})");
  // A 32-bit float keeps its own shortest form; it is not widened to the double's digits.
  EXPECT_EQ(writeJsonText(
                toJson(records::HeadTrackingDirectorComponentSettingsPatch{.sensitivity = 0.5093774f})["sensitivity"]),
            "0.5093774");
}

// One fully set patch of each kind, for round trips.
std::vector<records::ComponentSettingsPatch> fullPatches() {
  // The order is right, left, top, bottom, with right above left and top above bottom. Limits with
  // left above right are refused when read.
  const BorderLimits limits(0.5, -0.5, 0.25, -0.25);
  // Values are chosen to survive reading unchanged. The adherence 0.8 lies within the clamped
  // range, and the enabled course has two different points, 3.1 and -3.1, on either side of the
  // pan seam. The ids 3, 1, 2 are unsorted, so a reader that sorted them would be noticed.
  return {
      records::PersonTrackerComponentSettingsPatch{true, records::TrackingMode::SINGLE, 7, false, true, limits},
      records::HorseTrackerComponentSettingsPatch{false, records::TrackingMode::MANUAL, limits},
      records::AutoMoveDirectorComponentSettingsPatch{true, 2.5, geometry::AutoMoveVariant::PRESET_TRANSITION, 0.2, 0.3,
                                                      0.4, 1.0, 30.0, false, -1.0, "room"},
      records::HeadTrackingDirectorComponentSettingsPatch{
          true, true, 0.7f, Point(0.5, 0.33), limits, geometry::ShotSize::CLOSE_UP,
          geometry::PanicBehaviorType::RETURN_TO_HOME, true, 0.12, 0.5, geometry::BlockedAxes(true, false, true), true},
      records::LectureDirectorComponentSettingsPatch{true, std::vector<std::int64_t>{3, 1, 2},
                                                     9,    0.17,
                                                     0.5f, 0.2,
                                                     0.5,  Point(0.5, 0.25),
                                                     5.0,  6.0,
                                                     0.4,  limits,
                                                     true, 0.04,
                                                     0.17, 45,
                                                     60,   Point(0.4, 0.2),
                                                     0.05, true,
                                                     0.25, 1.0,
                                                     false},
      records::HorseTrackingDirectorComponentSettingsPatch{
          false, 0.4f, Point(0.5, 0.5), limits, 0.15f, geometry::PanicBehaviorType::DO_NOTHING, false,
          geometry::BlockedAxes(false, true, false), true, false, true, 0.5f,
          records::HorseCourseSettings(true, {CoursePoint(3.1, 0), CoursePoint(-3.1, 0.1)}, 0.8)},
  };
}

TEST(PresetJsonTest, EveryPatchKindRoundTripsUnderBothModes) {
  for (const auto& patch : fullPatches()) {
    // The text form of the patch serves as the label, so a failure shows both its kind and its
    // values.
    SCOPED_TRACE(toString(patch));
    const records::Json written = toJson(patch);
    // Looks at the first key of the tree itself, so the tree has to keep the order in which keys
    // were added.
    EXPECT_EQ(written.begin().key(), "type");
    EXPECT_EQ(written["type"], records::patchType(patch));
    // Goes through real text and not just the tree, so that digits lost in writing would show up
    // as a difference, for example in the float 0.7f.
    const records::Json reparsed = records::Json::parse(writeJsonText(written));
    for (auto mode : {kLenient, kStrict}) EXPECT_EQ(readComponentSettingsPatch(reparsed, mode), patch);
    // An empty patch of the kind survives too.
    const auto empty = std::visit(
        [](const auto& kind) { return records::ComponentSettingsPatch(std::decay_t<decltype(kind)>{}); }, patch);
    // The patch is default-built from the type held by the current one, so its document has
    // nothing but nulls beside "type". The kind therefore has to come from "type" alone.
    EXPECT_EQ(readComponentSettingsPatch(records::Json::parse(writeJsonText(toJson(empty))), kStrict), empty);
  }
}

TEST(PresetJsonTest, CommandListKeepsOrderAndExactValues) {
  // The values are picked to break a careless writer: 0.1 + 0.2 is not the double nearest to 0.3,
  // -0.0 has a sign that is easily lost, 1.0e-300 needs an exponent, and the last command holds
  // the three kinds of value that JSON numbers cannot express. The gain command for device 2
  // stands before the commands for device 1, so sorting by device would be noticed.
  std::vector<PresetCommand> commands = {
      SetCameraGainPresetCommand{2, 3.0},
      MoveCameraToPositionPresetCommand{1, 0.1 + 0.2, -0.0, 1.0e-300},
      ChangeComponentSettingsCommand{1, fullPatches()[4]},
      MoveCameraToPositionPresetCommand{},
      MoveCameraToPositionPresetCommand{1, std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity()},
  };
  const std::string text = writePresetCommandList(commands);
  // All 17 digits of the pan are needed: a shorter 0.3 would read back as a different double.
  EXPECT_THAT(text, HasSubstr(R"("pan":0.30000000000000004,"tilt":-0.0,"zoom":1.0E-300)"));
  // JSON has no numbers for NaN and the infinities, so they are written as these texts and read
  // back from them. An ordinary number given as text, such as "0.5", is still refused, as the
  // table of unreadable documents shows.
  EXPECT_THAT(text, HasSubstr(R"("pan":"NaN","tilt":"Infinity","zoom":"-Infinity")"));
  // This comparison is strict enough to catch small losses: commands tell -0.0 from 0.0, yet treat
  // one NaN as equal to another, so the last command can match.
  EXPECT_EQ(readPresetCommandList(text), commands);
  EXPECT_EQ(writePresetCommandList({}), "[]");
  EXPECT_TRUE(readPresetCommandList("[]").empty());
}

TEST(PresetJsonTest, OneBadElementFailsTheWholeList) {
  const std::string good = R"({"type":"CAMGAIN","deviceId":1,"gain":1.0})";
  // Shows first that the good element reads, even twice in one list, so the failures below come
  // from what is added to it.
  EXPECT_EQ(readPresetCommandList("[" + good + "," + good + "]").size(), 2u);
  // The texts fail at different stages: a bad second element, a document that is not an array, an
  // element that is not an object, and text that does not parse, the empty text among them.
  for (const std::string& text :
       {"[" + good + R"(,{"type":"NOPE"}])", "[" + good + R"(,{"type":"CAMGAIN","x":1}])", std::string("{}"),
        std::string("null"), std::string("[1]"), std::string("[{"), std::string("not json"), std::string("")}) {
    SCOPED_TRACE(text);
    // Parse errors arrive as JsonReadError too, so a caller of the list reader needs to catch only
    // one type for a bad document.
    EXPECT_THROW(readPresetCommandList(text), records::JsonReadError);
  }
  // No failure is raised here if nothing is thrown, because the loop above already demands the
  // error for this same document.
  try {
    readPresetCommandList("[" + good + R"(,{"type":"CAMGAIN","x":1}])");
  } catch (const records::JsonReadError& error) {
    // The index counts from 0, so [1] names the second element, the one with the unknown key.
    EXPECT_THAT(error.what(), HasSubstr("[1]: unknown key \"x\""));
  }
}

TEST(PresetJsonTest, StringMapReadsOnlyTextValues) {
  // Covers quotes that need escaping, a key outside ASCII, and an empty value, which must stay in
  // the map instead of being treated as absent.
  const std::map<std::string, std::string> tags = {{"room", "A \"1\""}, {"ü", ""}};
  EXPECT_EQ(readStringMap(writeStringMap(tags)), tags);
  EXPECT_EQ(writeStringMap({}), "{}");
  // The first text is valid JSON but no object; the next three hold a number, null and a nested
  // object where a text is needed; the last two do not parse.
  for (const char* text : {"[]", R"({"a":1})", R"({"a":null})", R"({"a":{"b":"c"}})", "", "{"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(readStringMap(text), records::JsonReadError);
  }
}

TEST(PresetJsonTest, TextThatIsNotUtf8CannotBeWritten) {
  // The byte 0xff is not valid in UTF-8. It sits in a text inside a patch inside a command, so the
  // check has to reach nested values.
  const PresetCommand command =
      ChangeComponentSettingsCommand{1, records::AutoMoveDirectorComponentSettingsPatch{.presetFilterKey = "\xff"}};
  // A failed write throws std::invalid_argument, whereas bad documents raise JsonReadError; the
  // whole list is refused and no partial text is returned.
  EXPECT_THROW(writePresetCommandList({command}), std::invalid_argument);
  // The byte 0xc3 opens a two-byte UTF-8 sequence whose second byte is missing here, so a text
  // that is cut off is refused just like one with an impossible byte.
  EXPECT_THROW(writeStringMap({{"k", "\xc3"}}), std::invalid_argument);
}

}  // namespace
}  // namespace tavo::db
