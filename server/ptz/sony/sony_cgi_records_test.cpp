/*
 * Pins the text formats of the CGI records: how replies split and decode, how positions and system
 * data read, and what an action sends. Most cases pass literal camera text to the public functions
 * and compare whole records, maps or messages, so a changed default or field order shows up here.
 * Malformed pairs are checked through captured log output, since they raise no error.
 */
#include "ptz/sony/sony_cgi_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devices/testing/log_capture.h"

namespace tavo::ptz::sony {
namespace {

using Map = std::map<std::string, std::string>;

TEST(SonyCGIParserTest, RepliesSplitIntoTrimmedDecodedPairs) {
  devices::testing::LogCapture log;
  struct Case {
    std::string reply;
    Map expected;
    int warnings;
  };
  // The warning counts show how empty pieces are treated: "a=1&&b=2&&" warns once for the gap in
  // the middle because the trailing ones are dropped, while an empty reply is still one malformed
  // piece.
  for (const auto& c : std::vector<Case>{
           {"a=1&b=x%20y&c&d=e=f", {{"a", "1"}, {"b", "x y"}, {"d", "e=f"}}, 1},
           {"a=1&a=2", {{"a", "2"}}, 0},
           {" k = v ", {{"k", "v"}}, 0},
           {"a=&b= c+d \r\n", {{"a", ""}, {"b", "c d"}}, 0},
           {"a=1&&b=2&&", {{"a", "1"}, {"b", "2"}}, 1},
           {"", {}, 1},
       }) {
    // Clearing per case keeps warnings from earlier replies out of the count.
    log.clear();
    EXPECT_EQ(SonyCGIParser::parseResponseMap(c.reply), c.expected) << c.reply;
    EXPECT_EQ(log.matching("Found malformed value pair: '").size(), static_cast<std::size_t>(c.warnings)) << c.reply;
  }
  // Relies on the last case, the empty reply, whose warning is still in the log.
  EXPECT_TRUE(log.contains("Found malformed value pair: ''"));
  // One escape has characters that are not hex digits, the other is cut short.
  EXPECT_THROW(SonyCGIParser::parseResponseMap("a=%zz"), SonyCGIParseError);
  EXPECT_THROW(SonyCGIParser::parseResponseMap("a=%4"), SonyCGIParseError);
}

TEST(SonyCGIRecordsTest, PositionRepliesReadSignedFieldsAndDefaults) {
  // Five digits are read as 20-bit, so fffff is -1; zoom is unsigned, so 1000 is 4096. The
  // settings are missing and take their defaults.
  auto info = SonyPTZFInfo::fromResponse("AbsolutePTZF=fffff,0000a,1000,0000");
  EXPECT_EQ(info, (SonyPTZFInfo{-1, 10, 4096, 0, false, true, 8, false}));
  EXPECT_EQ(info.toString(),
            "SonyPTZFInfo[pan=-1, tilt=10, zoom=4096, focus=0, slowMode=false, extendedSpeedSteps=true, rampCurve=8, "
            "ceilingMounted=false]");

  // Four-digit fields take the 16-bit path, where 8000 is the lowest value, -32768. The settings
  // all differ from their defaults except the ramp curve.
  auto old = SonyPTZFInfo::fromResponse(
      "AbsolutePTZF=ffff,8000,0000,0000&PanTiltSpeedStep=normal&SettingPosition=ceiling&PanTiltSpeedMode=slow");
  EXPECT_EQ(old, (SonyPTZFInfo{-1, -32768, 0, 0, true, false, 8, true}));

  struct Failure {
    std::string reply;
    std::string message;
  };
  // A wrong width quotes only the offending field, whereas bad digits or a wrong field count quote
  // the whole value. The last two rows have valid positions and fail on RampCurve, one as a number
  // and one already while decoding.
  for (const auto& f : std::vector<Failure>{
           {"AbsolutePTZF=1,2,3", "Invalid value for AbsolutePTZF: 1,2,3"},
           {"AbsolutePTZF=123,00000,0000,0000", "Signed integer representations must be 16 or 20 bit. Received: 123"},
           {"AbsolutePTZF=0000g,00000,0000,0000", "Invalid value for AbsolutePTZF: 0000g,00000,0000,0000"},
           {"AbsolutePTZF=00000,00000,zz,0000", "Invalid value for AbsolutePTZF: 00000,00000,zz,0000"},
           {"Other=1", "Invalid value for AbsolutePTZF: null"},
           // Failures without a text of their own name only the error's kind.
           {"AbsolutePTZF=00000,00000,0000,0000&RampCurve=fast", "SonyCGIParseError"},
           {"AbsolutePTZF=00000,00000,0000,0000&RampCurve=%4", "SonyCGIParseError"},
       }) {
    // A plain try block lets the message be compared; ADD_FAILURE reports a reply that was
    // accepted.
    try {
      SonyPTZFInfo::fromResponse(f.reply);
      ADD_FAILURE() << f.reply;
    } catch (const SonyCGIParseError& e) {
      EXPECT_EQ(e.what(), f.message);
      EXPECT_EQ(e.errorOffset(), 0);
    }
  }
  EXPECT_EQ(SonyPTZFInfo::parseSigned(" 8000 "), -32768);
  // 0xf6359 is 1008473, and subtracting 2^20 (1048576) gives -40103, the lower pan limit.
  EXPECT_EQ(SonyPTZFInfo::parseSigned("f6359"), -40103);
}

TEST(SonyCGIRecordsTest, SystemRepliesKeepWhatTheyCarry) {
  auto info = SonySystemInfo::fromResponse(
      "ModelName=BRC-X400&Serial=123&SoftVersion=1.0&PasswordChanged=0&LensCalibrateStatus=no_mount");
  EXPECT_EQ(info.modelName, "BRC-X400");
  EXPECT_EQ(info.passwordChanged, false);
  EXPECT_EQ(info.lensCalibrateStatus, LensCalibrateStatus::NO_MOUNT);
  EXPECT_FALSE(info.lensModelName);
  EXPECT_EQ(info.toString(),
            "SonySystemInfo[lensCalibrateStatus=NO_MOUNT, lensModelName=null, lensSerial=null, lensSoftVersion=null, "
            "modelName=BRC-X400, passwordChanged=false, serial=123, softVersion=1.0]");
  // These separate absent from false: only a reply that has the key sets passwordChanged. The
  // capitalised "Calibrated" is not recognised and leaves the status absent.
  EXPECT_EQ(SonySystemInfo::fromResponse("PasswordChanged=1").passwordChanged, true);
  EXPECT_FALSE(SonySystemInfo::fromResponse("").passwordChanged);
  EXPECT_FALSE(SonySystemInfo::fromResponse("LensCalibrateStatus=Calibrated").lensCalibrateStatus);
  EXPECT_EQ(SonySystemInfo::fromResponse("x=1"), SonySystemInfo{});
  EXPECT_EQ(SonySystemInfo::fromResponse("ModelName=A").hashCode(),
            SonySystemInfo::fromResponse("ModelName=A").hashCode());
}

TEST(SonyCGIRecordsTest, ActionsClampAndEncodeTheirNumbers) {
  SonyPTZFAction action;
  // Each call but the second passes at least one number outside its range. Pan -50000 is limited
  // to -40103 (f6359), speed 0 rises to 1, and tilt 46000 (0b3b0) sits exactly on its limit.
  action.absolutePanTilt(-50000, 46000, 0)
      .absolutePanTiltZoomFocus(0, 0, 16384, 0)
      .zoomMove(ZoomDirection::WIDE, 40000)
      .panTiltMove(PanDirection::LEFT, -3, TiltDirection::UP, 70);
  EXPECT_EQ(action.params(), (Map{{"AbsolutePanTilt", "f6359,0b3b0,1"},
                                  {"AbsolutePTZF", "00000,00000,4000,0000"},
                                  {"PanTiltMove", "up-left,0,50"},
                                  {"ZoomMove", "wide,32766"}}));
  // Reusing the action shows that a repeated command overwrites its earlier parameter.
  action.absolutePanTilt(-1, 0, -5).zoomMove(ZoomDirection::STOP, 0);
  EXPECT_EQ(action.params().at("AbsolutePanTilt"), "fffff,00000,1");
  EXPECT_EQ(action.params().at("ZoomMove"), "stop,0");

  EXPECT_EQ(SonyPTZFAction::getDirectionString(PanDirection::STOP, TiltDirection::STOP), "stop");
  EXPECT_EQ(SonyPTZFAction::getDirectionString(PanDirection::LEFT, TiltDirection::UP), "up-left");
  EXPECT_EQ(SonyPTZFAction::getDirectionString(PanDirection::RIGHT, TiltDirection::STOP), "right");
  EXPECT_EQ(SonyPTZFAction::getDirectionString(PanDirection::RIGHT, TiltDirection::DOWN), "down-right");
  EXPECT_EQ(SonyPTZFAction::getDirectionString(PanDirection::STOP, TiltDirection::DOWN), "down");
}

}  // namespace
}  // namespace tavo::ptz::sony
