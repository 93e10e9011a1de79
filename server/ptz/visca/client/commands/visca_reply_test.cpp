/*
 * Checks the VISCA wire format both ways: commands built into datagrams, hexadecimal text turned
 * into bytes and back, and received datagrams parsed into a ViscaReply. Test datagrams are written
 * as text and pass through payloadFromString, so the reply tests rest on the text tests. The last
 * test covers the completion signal that a sender waits on.
 */
#include "ptz/visca/client/commands/visca_reply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/interruption.h"
#include "devices/testing/log_capture.h"
#include "ptz/visca/client/commands/visca_commands.h"

namespace tavo::ptz::visca {
namespace {

using ::testing::ThrowsMessage;

Bytes hex(std::string_view text) {
  return ViscaCommand::payloadFromString(text);
}
std::string hexOf(const Bytes& bytes) {
  return ViscaCommand::payloadToString(bytes);
}
// The span refers to a local that dies on return; the result stays valid because ViscaReply keeps
// its payload in Bytes of its own.
ViscaReply reply(std::string_view text) {
  auto bytes = hex(text);
  return ViscaReply(bytes, static_cast<int>(bytes.size()));
}

TEST(ViscaPacketTest, HeaderCarriesTypeLengthAndSequenceNumber) {
  ClearCommandBufferCommand clear;
  // The length 00 05 counts the payload 81 01 00 01 FF alone, not the 8 header bytes; the number
  // follows in four bytes, highest first.
  EXPECT_EQ(hexOf(clear.buildPacket(1)), "01 00 00 05 00 00 00 01 81 01 00 01 FF");
  EXPECT_EQ(hexOf(clear.buildPacket(4294967295LL)), "01 00 00 05 FF FF FF FF 81 01 00 01 FF");
  for (std::int64_t bad : {4294967296LL, -1LL}) {
    EXPECT_THAT([&] { clear.buildPacket(bad); },
                ThrowsMessage<std::invalid_argument>("Sequence number must be between 0 and 0xFFFFFFFF"));
  }
}

TEST(ViscaPacketTest, TemplatesAcceptOnlyByteValues) {
  const std::vector<std::vector<int>> bad = {{0x81, 256}, {-1}};
  for (const auto& values : bad) {
    EXPECT_THAT([&] { ViscaCommand::constructPacket(values); },
                ThrowsMessage<std::invalid_argument>("Byte value must be between 0x00 and 0xFF"));
  }
  EXPECT_TRUE(ViscaCommand::constructPacket(std::vector<int>{}).empty());
}

TEST(ViscaPacketTest, HexadecimalTextForms) {
  EXPECT_EQ(ViscaCommand::payloadToString(Bytes{0x81, 0x09, 0x04, 0x47, 0xFF}, 5), "81 09 04 47 FF");
  // The second argument is how many bytes to print: 0 gives empty text, 1 gives the first byte
  // without a trailing space.
  EXPECT_EQ(ViscaCommand::payloadToString(Bytes{0x05, 0x06}, 0), "");
  EXPECT_EQ(ViscaCommand::payloadToString(Bytes{0x05, 0x06}, 1), "05");
  struct Case {
    std::string_view text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"81 01 04 07 00 FF", {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}},
      {"81 1 4 7 0 ff", {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}},
      {"81 01 ", {0x81, 0x01}},
      {"181", {0x81}},  // only the low 8 bits count
      {"-1", {0xFF}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ViscaCommand::payloadFromString(c.text), c.bytes) << c.text;
  // A leading or doubled space leaves an empty piece, which is refused, while the single trailing
  // space above is accepted; a sign needs digits after it.
  for (std::string_view bad : {" 81", "81  01", "8G", "-"}) {
    EXPECT_THROW(ViscaCommand::payloadFromString(bad), NumberFormatError) << bad;
  }
}

TEST(ViscaReplyTest, RepliesAreClassifiedByTheirPayload) {
  struct Case {
    std::string_view datagram;
    std::int64_t sequence;
    bool ack, completion, error, syntax;
    std::string_view shortForm;
  };
  // 00 00 00 2A is 42, and FF FF FF FF reads as unsigned 4294967295, not -1. The last row is an
  // inquiry's answer: 90 50 followed by data is no completion, so the client goes on to parse it.
  const Case cases[] = {
      {"01 11 00 03 00 00 00 2A 90 41 FF", 42, true, false, false, false, "ACK"},
      {"01 11 00 03 00 00 00 2A 90 51 FF", 42, false, true, false, false, "COMPLETION"},
      {"01 11 00 04 00 00 00 02 90 60 02 FF", 2, false, false, true, true, "SYNTAX ERR"},
      {"01 11 00 04 00 00 00 02 90 61 41 FF", 2, false, false, true, false, "ERROR 90 61 41 FF"},
      {"01 11 00 03 00 00 00 02 A0 51 FF", 2, false, false, false, false, "REPLY A0 51 FF"},  // another address
      {"01 11 00 07 FF FF FF FF 90 50 04 00 00 00 FF", 4294967295LL, false, false, false, false,
       "REPLY 90 50 04 00 00 00 FF"},
  };
  for (const auto& c : cases) {
    auto parsed = reply(c.datagram);
    EXPECT_EQ(parsed.sequenceNumber(), c.sequence) << c.datagram;
    EXPECT_EQ(parsed.isAcknowledgement(), c.ack) << c.datagram;
    EXPECT_EQ(parsed.isCompletion(), c.completion) << c.datagram;
    EXPECT_EQ(parsed.isError(), c.error) << c.datagram;
    EXPECT_EQ(parsed.isSyntaxError(), c.syntax) << c.datagram;
    EXPECT_EQ(parsed.toShortString(), c.shortForm) << c.datagram;
    EXPECT_FALSE(parsed.isControlReply());
  }
}

TEST(ViscaReplyTest, ControlRepliesKeepEverythingAfterTheType) {
  // A control reply reports number 0 although the datagram carries 00 00 00 01, and its payload is
  // all 7 bytes after 02 01, length and number included.
  auto control = reply("02 01 00 01 00 00 00 01 01");
  EXPECT_TRUE(control.isControlReply());
  EXPECT_EQ(control.sequenceNumber(), 0);
  EXPECT_EQ(hexOf(control.payload()), "00 01 00 00 00 01 01");
  EXPECT_FALSE(control.isAcknowledgement() || control.isCompletion() || control.isError());
  EXPECT_EQ(control.toShortString(), "CONTROL REPLY 00 01 00 00 00 01 01");
}

TEST(ViscaReplyTest, MalformedDatagramsAreRefused) {
  struct Case {
    std::string_view datagram;
    std::string message;
  };
  // The first row has 7 bytes, one short of a header. The refused type is printed as signed
  // decimal bytes: 0x81 is 129 - 256 = -127.
  const Case cases[] = {
      {"01 11 00 03 00 00 00", "Response buffer too short"},
      {"01 11 00 05 00 00 00 01 90 41 FF", "Payload length (5) is greater than actual payload length (3)"},
      {"81 01 00 00 00 00 00 01 90 41 FF", "Packet is not a reply. Payload type: -127 1"},
      {"01 10 00 03 00 00 00 01 90 41 FF", "Packet is not a reply. Payload type: 1 16"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT([&] { reply(c.datagram); }, ThrowsMessage<std::invalid_argument>(c.message)) << c.datagram;
  }
}

TEST(ViscaReplyTest, OddLengthFieldsAreAcceptedWithAWarning) {
  devices::testing::LogCapture log;
  auto longer = reply("01 11 00 03 00 00 00 01 90 41 FF 00 00");
  EXPECT_TRUE(longer.isAcknowledgement());
  EXPECT_TRUE(log.contains("Payload length (3) does not match actual payload length (5)"));
  // Read as 0x0103 the length would be 259 and exceed the 3 bytes present; the parse is expected
  // to succeed with a warning.
  auto highByte = reply("01 11 01 03 00 00 00 01 90 51 FF");
  EXPECT_TRUE(highByte.isCompletion());
  EXPECT_TRUE(log.contains("Payload length high byte is not zero"));
}

TEST(ViscaReplyTest, TextFormShowsSignedBytesAndKinds) {
  EXPECT_EQ(reply("01 11 00 03 00 00 00 07 90 41 FF").toString(),
            "ViscaReply{sequenceNumber=7, payload=[-112, 65, -1], isAcknowledgement=true, isCompletion=false, "
            "isError=false, isSyntaxError=false}");
}

TEST(ViscaCommandTest, CompletionIsSetOnceAndAStopEndsTheWait) {
  ClearCommandBufferCommand command;
  EXPECT_FALSE(command.waitForCompletion(1));
  // A second complete() must do no harm, and completion stays set, so even a wait of 0 ms
  // succeeds.
  command.complete();
  command.complete();
  EXPECT_TRUE(command.waitForCompletion(0));

  ClearCommandBufferCommand waiting;
  std::stop_source stop;
  stop.request_stop();
  // The stop is already requested when the wait begins; it must end the 10 s wait and stay visible
  // to the caller afterwards.
  core::ScopedStopToken scope(stop.get_token());
  EXPECT_FALSE(waiting.waitForCompletion(10'000));  // at once
  EXPECT_TRUE(core::isInterrupted());
}

}  // namespace
}  // namespace tavo::ptz::visca
