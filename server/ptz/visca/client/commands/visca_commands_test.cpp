/*
 * Pins down the control commands from the outside: the exact bytes they send, the arguments they
 * refuse, how they compare and how they print. The first two tests are tables whose rows pair a
 * small factory with the expected text, so a new command or limit is covered by adding a row. The
 * other two build commands directly, since comparison and printing need the concrete types or a
 * single object.
 */
#include "ptz/visca/client/commands/visca_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tavo::ptz::visca {
namespace {

using ::testing::ThrowsMessage;

TEST(ViscaCommandsTest, PayloadsOfTheCatalogue) {
  struct Case {
    // A factory rather than an object lets commands of different classes share one table through
    // their base class; each is built only when its row runs.
    std::function<std::unique_ptr<ViscaSimpleCommand>()> make;
    std::string payload;
  };
  using PD = PanDirection;
  using TD = TiltDirection;
  using ZD = ZoomDirection;
  // The position rows cover sign and width. In four nibbles -1 is 0xFFFF and gives 0F 0F 0F 0F; in
  // five, -2000 is 0xFF830 and gives 0F 0F 08 03 00. The extremes -32768 and 32767, then 524287
  // and -524288, show that the ends of both ranges are accepted. The two STOP zoom rows pass a
  // speed of 7 and of -5 to show that neither reaches the message.
  const Case cases[] = {
      {[] { return std::make_unique<ClearCommandBufferCommand>(); }, "81 01 00 01 FF"},
      {[] { return std::make_unique<SetPTZoomCompensationCommand>(); }, "81 01 7E 03 01 00 FF"},
      {[] { return std::make_unique<SetFocusModeCommand>(false); }, "81 01 04 38 02 FF"},
      {[] { return std::make_unique<SetFocusModeCommand>(true); }, "81 01 04 38 03 FF"},
      {[] { return std::make_unique<SetGainCommand>(0xA5); }, "81 01 04 4C 00 00 0A 05 FF"},
      {[] { return std::make_unique<SetPanTiltPositionCommand>(-1, 24, 0, 20, false, false); },
       "81 01 06 02 18 14 0F 0F 0F 0F 00 00 00 00 FF"},
      {[] { return std::make_unique<SetPanTiltPositionCommand>(1000, 24, -400, 20, false, false); },
       "81 01 06 02 18 14 00 03 0E 08 0F 0E 07 00 FF"},
      {[] { return std::make_unique<SetPanTiltPositionCommand>(1000, 24, -400, 20, true, false); },
       "81 01 06 03 18 14 00 03 0E 08 0F 0E 07 00 FF"},
      {[] { return std::make_unique<SetPanTiltPositionCommand>(-32768, 1, 32767, 255, false, false); },
       "81 01 06 02 01 FF 08 00 00 00 07 0F 0F 0F FF"},
      {[] { return std::make_unique<SetPanTiltPositionCommand>(-2000, 50, 0, 50, false, true); },
       "81 01 06 02 32 32 0F 0F 08 03 00 00 00 00 00 00 FF"},
      {[] { return std::make_unique<SetPanTiltPositionCommand>(524287, 0, -524288, 0, false, true); },
       "81 01 06 02 00 00 07 0F 0F 0F 0F 08 00 00 00 00 FF"},
      {[] { return std::make_unique<SetPanTiltSpeedCommand>(PD::LEFT, 24, TD::STOP, 0, false); },
       "81 01 06 01 18 00 01 03 FF"},
      {[] { return std::make_unique<SetPanTiltSpeedCommand>(PD::RIGHT, 50, TD::UP, 42, true); },
       "81 01 06 11 03 02 02 0A 02 01 FF"},
      {[] { return std::make_unique<SetZoomSpeedCommand>(ZD::TELE, -1); }, "81 01 04 07 02 FF"},
      {[] { return std::make_unique<SetZoomSpeedCommand>(ZD::WIDE, 5); }, "81 01 04 07 35 FF"},
      {[] { return std::make_unique<SetZoomSpeedCommand>(ZD::STOP, 7); }, "81 01 04 07 00 FF"},
      {[] { return std::make_unique<SetHighResZoomSpeedCommand>(ZD::TELE, 0x7FFE); },
       "81 01 7E 04 17 02 07 0F 0F 0E FF"},
      {[] { return std::make_unique<SetHighResZoomSpeedCommand>(ZD::STOP, -5); }, "81 01 7E 04 17 00 00 00 00 00 FF"},
      {[] { return std::make_unique<SetZoomPositionCommand>(0x4000); }, "81 01 04 47 04 00 00 00 FF"},
      {[] { return std::make_unique<SetZoomPositionCommand>(0xFFFF); }, "81 01 04 47 0F 0F 0F 0F FF"},
      {[] { return std::make_unique<SetZoomPositionWithSpeedCommand>(0x1234, 7); }, "81 0A 04 47 07 01 02 03 04 FF"},
      {[] { return std::make_unique<SetPanTiltSpeedModeCommand>(SpeedMode::FAST); }, "81 01 06 44 02 FF"},
      {[] { return std::make_unique<SetPanTiltSpeedStepsCommand>(true); }, "81 01 06 45 18 FF"},
      {[] { return std::make_unique<SetPanTiltSpeedStepsCommand>(false); }, "81 01 06 45 08 FF"},
      {[] { return std::make_unique<SetSpeedMatchEnabledCommand>(true); }, "81 01 06 04 02 FF"},
      {[] { return std::make_unique<SetSpeedMatchEnabledCommand>(false); }, "81 01 06 04 03 FF"},
      {[] { return std::make_unique<SetPanTiltSpeedAccuracyCommand>(BirdDogPanTiltSpeedAccuracy::ACCURATE); },
       "81 01 06 03 02 FF"},
      {[] { return std::make_unique<SetRampCurveCommand>(9); }, "81 01 06 31 09 FF"},
  };
  for (const auto& c : cases) {
    auto command = c.make();
    // Comparing hex text instead of raw bytes makes a mismatch readable, and kindName tells which
    // row failed.
    EXPECT_EQ(ViscaCommand::payloadToString(command->getPayload()), c.payload) << command->kindName();
    // Holds for the whole table: a control command must never be labelled as an inquiry.
    EXPECT_EQ(command->getPayloadType(), ViscaPayloadType::COMMAND);
  }
}

TEST(ViscaCommandsTest, ArgumentsOutOfRangeAreRefusedWithTheFirstFailingOne) {
  struct Case {
    // The constructor call is wrapped so that it throws inside the matcher; built directly in the
    // table, the first bad command would end the test before any check ran.
    std::function<void()> make;
    std::string message;
  };
  using ZD = ZoomDirection;
  // Most limits are probed one step outside, such as 256 and -1 for gain. Rows with two bad
  // arguments fix the order of the checks: pan position 32768 with speed 300 must report the
  // position, and pan speed 256 with tilt position 99999 must report the speed. Position 524288 is
  // one past the extended range, so its message has to quote the wider limits.
  const Case cases[] = {
      {[] { SetGainCommand(256); }, "Gain must be between 0 and 255"},
      {[] { SetGainCommand(-1); }, "Gain must be between 0 and 255"},
      {[] { SetPanTiltPositionCommand(32768, 300, 0, 0, false, false); },
       "Pan position must be between -32768 and 32767"},
      {[] { SetPanTiltPositionCommand(524288, 1, 0, 1, false, true); },
       "Pan position must be between -524288 and 524287"},
      {[] { SetPanTiltPositionCommand(0, 256, 99999, 1, false, false); }, "Pan speed must be between 0 and 255"},
      {[] { SetPanTiltPositionCommand(0, 1, -32769, 1, false, false); },
       "Tilt position must be between -32768 and 32767"},
      {[] { SetPanTiltPositionCommand(0, 1, 0, -1, false, false); }, "Tilt speed must be between 0 and 255"},
      {[] { SetPanTiltSpeedCommand(PanDirection::LEFT, 256, TiltDirection::UP, -1, false); },
       "Pan speed must be between 0 and 255"},
      {[] { SetPanTiltSpeedCommand(PanDirection::LEFT, 1, TiltDirection::UP, -1, false); },
       "Tilt speed must be between 0 and 255"},
      {[] { SetZoomSpeedCommand(ZD::TELE, 8); }, "Speed must be between 0 and 7 or -1 for default speed"},
      {[] { SetZoomSpeedCommand(ZD::WIDE, -2); }, "Speed must be between 0 and 7 or -1 for default speed"},
      {[] { SetHighResZoomSpeedCommand(ZD::TELE, 0x7FFF); }, "Speed must be between 0 and 0x7ffe"},
      {[] { SetZoomPositionCommand(0x10000); }, "Position must be between 0x0000 and 0xFFFF"},
      {[] { SetZoomPositionCommand(-1); }, "Position must be between 0x0000 and 0xFFFF"},
      {[] { SetZoomPositionWithSpeedCommand(0x1234, 8); }, "Speed must be between 0 and 7"},
      {[] { SetZoomPositionWithSpeedCommand(0x10000, 8); }, "Position must be between 0x0000 and 0xFFFF"},
      {[] { SetRampCurveCommand(0); }, "Sharpness must be between 1 and 9"},
      {[] { SetRampCurveCommand(10); }, "Sharpness must be between 1 and 9"},
  };
  // The matcher calls the factory itself and compares the whole message, so a change of wording in
  // a constructor fails here too.
  for (const auto& c : cases) EXPECT_THAT(c.make, ThrowsMessage<std::invalid_argument>(c.message));
  // A speed of 0 is sent as it is: the controller asks for it for a tiny fraction of the camera's speed.
  EXPECT_NO_THROW(SetPanTiltPositionCommand(0, 0, 0, 0, false, false));
}

TEST(ViscaCommandsTest, DriveCommandsCompareByValue) {
  using PD = PanDirection;
  using TD = TiltDirection;
  SetPanTiltSpeedCommand a(PD::LEFT, 5, TD::UP, 6, false);
  SetPanTiltSpeedCommand b(PD::LEFT, 5, TD::UP, 6, false);
  // Two separately built objects must be equal, which rules out comparison by address.
  EXPECT_TRUE(a == b);
  // Equal commands have to share a hash code to work as keys in a hashed container. Unequal ones
  // may collide, so nothing is asserted about them.
  EXPECT_EQ(a.hashCode(), b.hashCode());
  // Differs from a in the extended flag alone, so an operator== that left the flag out would fail
  // here.
  EXPECT_FALSE(a == SetPanTiltSpeedCommand(PD::LEFT, 5, TD::UP, 6, true));
  // The speed of a STOP is dropped at construction, so 1234 and the otherwise invalid -5 both end
  // up as 0 and compare equal.
  EXPECT_TRUE(SetHighResZoomSpeedCommand(ZoomDirection::STOP, 1234) ==
              SetHighResZoomSpeedCommand(ZoomDirection::STOP, -5));
  EXPECT_TRUE(SetZoomSpeedCommand(ZoomDirection::TELE, 3) == SetZoomSpeedCommand(ZoomDirection::TELE, 3));
  // Same speed, other direction: the direction must count as well.
  EXPECT_FALSE(SetZoomSpeedCommand(ZoomDirection::TELE, 3) == SetZoomSpeedCommand(ZoomDirection::WIDE, 3));
  EXPECT_TRUE(SetPanTiltSpeedModeCommand(SpeedMode::FAST) == SetPanTiltSpeedModeCommand(SpeedMode::FAST));
  EXPECT_TRUE(SetPanTiltSpeedStepsCommand(true) == SetPanTiltSpeedStepsCommand(true));
}

TEST(ViscaCommandsTest, TextForms) {
  // The text shows the arguments as they were passed, -1 and not its five nibbles, with flags as
  // true or false.
  EXPECT_EQ(SetPanTiltPositionCommand(-1, 24, 0, 20, false, true).toString(),
            "SetPanTiltPositionCommand{panPosition=-1, panSpeed=24, tiltPosition=0, tiltSpeed=20, relative=false, "
            "extended=true}");
  EXPECT_EQ(SetPanTiltSpeedCommand(PanDirection::LEFT, 24, TiltDirection::STOP, 0, false).toString(),
            "SetPanTiltSpeedCommand{panDirection=LEFT, panSpeed=24, tiltDirection=STOP, tiltSpeed=0, extended=false}");
  EXPECT_EQ(SetZoomPositionCommand(16384).toString(), "SetZoomPositionCommand{position=16384}");
  // The standard speed prints as the -1 that was passed, not as a missing value.
  EXPECT_EQ(SetZoomSpeedCommand(ZoomDirection::WIDE, -1).toString(), "SetZoomSpeedCommand{direction=WIDE, speed=-1}");
  // This class has no toString of its own, so the inherited text is used. Only the part up to the
  // @ is checked; what follows is left open.
  EXPECT_THAT(ClearCommandBufferCommand().toString(), ::testing::StartsWith("ClearCommandBufferCommand@"));
}

}  // namespace
}  // namespace tavo::ptz::visca
