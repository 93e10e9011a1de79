/*
 * Tests the inquiries along the path a real answer takes: hex text becomes a datagram, ViscaReply
 * unwraps it, and parseReply turns the payload into a state value that is compared by its printed
 * form. One table fixes the questions, one the accepted answers and one the refused shapes. The
 * inquiry objects hold no answer, so one instance can serve many rows.
 */
#include "ptz/visca/client/commands/visca_inquiries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace tavo::ptz::visca {
namespace {

using ::testing::ThrowsMessage;

// An answer as the socket hands it over: a VISCA reply datagram around the given message.
ViscaReply answer(std::string_view message) {
  auto payload = ViscaCommand::payloadFromString(message);
  // Eight header bytes come first: the reply type 01 11, the length high byte first, then sequence
  // number 1. The length is one cast byte with a zero above it, so a message must stay under 256
  // bytes for the header to match it.
  Bytes datagram{0x01, 0x11, 0x00, static_cast<std::uint8_t>(payload.size()), 0, 0, 0, 1};
  datagram.insert(datagram.end(), payload.begin(), payload.end());
  return ViscaReply(datagram, static_cast<int>(datagram.size()));
}

// Goes through the text form because parseReply returns the base type; this way one helper serves
// every kind of answer.
std::string parsed(const ViscaInquiryCommand& inquiry, std::string_view message) {
  return inquiry.parseReply(answer(message))->toString();
}

TEST(ViscaInquiriesTest, PayloadsOfTheCatalogue) {
  const std::pair<std::shared_ptr<ViscaInquiryCommand>, std::string> cases[] = {
      {std::make_shared<GetPanTiltPositionCommand>(), "81 09 06 12 FF"},
      {std::make_shared<GetZoomPositionCommand>(), "81 09 04 47 FF"},
      {std::make_shared<GetFocusPositionCommand>(), "81 09 04 48 FF"},
      {std::make_shared<GetIrisCommand>(), "81 09 04 4B FF"},
      {std::make_shared<GetGainCommand>(), "81 09 04 4C FF"},
      {std::make_shared<GetFocusModeCommand>(), "81 09 04 38 FF"},
      {std::make_shared<GetWhiteBalanceModeCommand>(), "81 09 04 35 FF"},
      {std::make_shared<GetAutoExposureModeCommand>(), "81 09 04 39 FF"},
      {std::make_shared<GetAutoIrisCommand>(), "81 09 05 34 FF"},
      {std::make_shared<GetPanTiltCapabilityCommand>(), "81 09 06 11 FF"},
      {std::make_shared<GetSystemInfoCommand>(), "81 09 00 02 FF"},
  };
  // Each row is used twice: for the question it sends, then for the replies its parser must
  // refuse.
  for (const auto& [inquiry, payload] : cases) {
    EXPECT_EQ(ViscaCommand::payloadToString(inquiry->getPayload()), payload) << inquiry->kindName();
    EXPECT_EQ(inquiry->getPayloadType(), ViscaPayloadType::INQUIRY);
    // Every parser refuses an acknowledgement or an error reply.
    for (std::string_view notAnAnswer : {"90 41 FF", "90 61 41 FF"}) {
      // The second sample is four bytes long, which is a valid length for the one-byte answers
      // such as focus mode. Those parsers can refuse it only because its second byte is 61 and not
      // 50.
      EXPECT_THAT([&] { inquiry->parseReply(answer(notAnAnswer)); },
                  ThrowsMessage<std::invalid_argument>("Invalid reply payload: " + std::string(notAnAnswer)));
    }
  }
}

TEST(ViscaInquiriesTest, AnswersBecomeStateValues) {
  struct Case {
    std::shared_ptr<ViscaInquiryCommand> inquiry;
    std::string_view message;
    std::string value;
  };
  auto panTilt = std::make_shared<GetPanTiltPositionCommand>();
  auto zoom = std::make_shared<GetZoomPositionCommand>();
  // The pan-tilt rows cover all three lengths. The 12-byte one reads five nibbles for pan and four
  // for tilt, so 0F 0F 0F 0F 0F 00 00 00 01 is -1 and 1. Focus mode 04 shows that an unknown byte
  // counts as not manual, and the capability row of three FF bytes that FF may also be data. The
  // second system info row has an extra 09 that must not change the result.
  const Case cases[] = {
      {panTilt, "90 50 0F 0F 0F 0F 00 00 00 00 FF", "PanTiltPosition[pan=-1, tilt=0]"},
      {panTilt, "90 50 00 03 0E 08 0F 0E 07 00 FF", "PanTiltPosition[pan=1000, tilt=-400]"},
      {panTilt, "90 50 08 00 00 00 07 0F 0F 0F FF", "PanTiltPosition[pan=-32768, tilt=32767]"},
      {panTilt, "90 50 1F 2F 3F 4F 50 60 70 80 FF", "PanTiltPosition[pan=-1, tilt=0]"},  // high nibbles ignored
      {panTilt, "90 50 0F 0F 0F 0F 0F 00 00 00 01 FF", "PanTiltPosition[pan=-1, tilt=1]"},
      {panTilt, "90 50 0F 0F 08 03 00 0F 0F 0F 0F 0F FF", "PanTiltPosition[pan=-2000, tilt=-1]"},
      {panTilt, "90 50 07 0F 0F 0F 0F 08 00 00 00 00 FF", "PanTiltPosition[pan=524287, tilt=-524288]"},
      {zoom, "90 50 04 00 00 00 FF", "ZoomPosition[zoom=16384]"},
      {zoom, "90 50 0F 0F 0F 0F FF", "ZoomPosition[zoom=65535]"},
      {std::make_shared<GetFocusPositionCommand>(), "90 50 01 02 03 04 FF", "FocusPosition[focus=4660]"},
      {std::make_shared<GetIrisCommand>(), "90 50 0F 0F 01 02 FF", "IrisPosition[iris=18]"},
      {std::make_shared<GetGainCommand>(), "90 50 00 00 0A 05 FF", "GainValue[gain=165]"},
      {std::make_shared<GetGainCommand>(), "90 50 0F 0F 00 01 FF", "GainValue[gain=1]"},
      {std::make_shared<GetFocusModeCommand>(), "90 50 03 FF", "FocusMode[manual=true]"},
      {std::make_shared<GetFocusModeCommand>(), "90 50 02 FF", "FocusMode[manual=false]"},
      {std::make_shared<GetFocusModeCommand>(), "90 50 04 FF", "FocusMode[manual=false]"},
      {std::make_shared<GetWhiteBalanceModeCommand>(), "90 50 05 FF", "EncodedWhiteBalanceMode[p=5]"},
      {std::make_shared<GetWhiteBalanceModeCommand>(), "90 50 80 FF", "EncodedWhiteBalanceMode[p=-128]"},
      {std::make_shared<GetAutoExposureModeCommand>(), "90 50 0A FF", "SHUTTER_PRIORITY"},
      {std::make_shared<GetAutoExposureModeCommand>(), "90 50 0D FF", "BRIGHT"},
      {std::make_shared<GetAutoIrisCommand>(), "90 50 02 FF", "FULL_AUTO"},
      {std::make_shared<GetAutoIrisCommand>(), "90 50 03 FF", "MANUAL"},
      {std::make_shared<GetPanTiltCapabilityCommand>(), "90 50 18 17 FF", "PanTiltCapability[maxPan=24, maxTilt=23]"},
      {std::make_shared<GetPanTiltCapabilityCommand>(), "90 50 FF FF FF", "PanTiltCapability[maxPan=255, maxTilt=255]"},
      {std::make_shared<GetSystemInfoCommand>(), "90 50 00 22 12 34 05 67 02 FF",
       "ViscaInfo[vendorId=34, modelId=4660, romVersion=1383, socketNumber=2]"},
      {std::make_shared<GetSystemInfoCommand>(), "90 50 00 22 12 34 05 67 02 09 FF",
       "ViscaInfo[vendorId=34, modelId=4660, romVersion=1383, socketNumber=2]"},
  };
  // Printing the message identifies the row, since several rows share one inquiry kind.
  for (const auto& c : cases) EXPECT_EQ(parsed(*c.inquiry, c.message), c.value) << c.message;
}

TEST(ViscaInquiriesTest, AnswersOfTheWrongShapeAreRefused) {
  struct Case {
    std::shared_ptr<ViscaInquiryCommand> inquiry;
    std::string_view message;
    std::string error;
  };
  auto panTilt = std::make_shared<GetPanTiltPositionCommand>();
  // Each row breaks one thing. For pan-tilt, 10 and 14 bytes lie just outside the accepted 11 to
  // 13, and the third row has a good length but no closing FF. Zoom must be exactly 7 bytes, so 6
  // and 8 both fail. Exposure byte 01 has the right shape but matches no mode, hence the longer
  // message naming the byte index. System info with 9 bytes lacks the socket byte.
  const Case cases[] = {
      {panTilt, "90 50 0F 0F 0F 0F 00 00 00 FF", "Invalid reply payload: 90 50 0F 0F 0F 0F 00 00 00 FF"},
      {panTilt, "90 50 0F 0F 0F 0F 00 00 00 00 00 00 00 FF",
       "Invalid reply payload: 90 50 0F 0F 0F 0F 00 00 00 00 00 00 00 FF"},
      {panTilt, "90 50 0F 0F 0F 0F 00 00 00 00 00", "Invalid reply payload: 90 50 0F 0F 0F 0F 00 00 00 00 00"},
      {std::make_shared<GetZoomPositionCommand>(), "90 50 04 00 00 FF", "Invalid reply payload: 90 50 04 00 00 FF"},
      {std::make_shared<GetZoomPositionCommand>(), "90 50 04 00 00 00 00 FF",
       "Invalid reply payload: 90 50 04 00 00 00 00 FF"},
      {std::make_shared<GetAutoExposureModeCommand>(), "90 50 01 FF",
       "Invalid reply payload (byte index 2): 90 50 01 FF"},
      {std::make_shared<GetSystemInfoCommand>(), "90 50 00 22 12 34 05 67 FF",
       "Invalid reply payload: 90 50 00 22 12 34 05 67 FF"},
  };
  for (const auto& c : cases) {
    // The datagram itself is well formed, so the exception has to come from parseReply and must
    // quote the full payload.
    EXPECT_THAT([&] { c.inquiry->parseReply(answer(c.message)); }, ThrowsMessage<std::invalid_argument>(c.error));
  }
}

TEST(ViscaInquiriesTest, ValuesCompareByValue) {
  EXPECT_EQ(PanTiltPosition(1, 2), PanTiltPosition(1, 2));
  // Swapped pan and tilt must differ, which catches a comparison that ignores the order of the
  // axes.
  EXPECT_FALSE(PanTiltPosition(1, 2) == PanTiltPosition(2, 1));
  EXPECT_EQ(ViscaInfo(1, 2, 3, 4), ViscaInfo(1, 2, 3, 4));
}

}  // namespace
}  // namespace tavo::ptz::visca
