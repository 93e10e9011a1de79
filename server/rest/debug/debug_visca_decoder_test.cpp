#include "rest/debug/debug_visca_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devices/testing/log_capture.h"
#include "ptz/visca/client/commands/visca_command.h"

namespace tavo::rest {
namespace {

ViscaBytes bytes(const std::string& hex) {
  return ptz::visca::ViscaCommand::payloadFromString(hex);
}

void expectRefused(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    ADD_FAILURE() << "accepted; expected " << message;
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(e.what(), message);
  }
}

TEST(DebugViscaDecoderTest, HexTextBecomesPayloadsAndTypes) {
  EXPECT_EQ(DebugViscaDecoder::compactHex(std::nullopt), "");
  EXPECT_EQ(DebugViscaDecoder::compactHex(" \t\n"), "");
  EXPECT_EQ(DebugViscaDecoder::compactHex("0x81 0X09"), "8109");
  EXPECT_EQ(DebugViscaDecoder::normalizeHex("8 1 0 9 0 0 0 2 f f"), "81 09 00 02 FF");
  EXPECT_EQ(DebugViscaDecoder::parsePayloadHex(std::string(40, 'a')).size(), 20u);
  EXPECT_EQ(DebugViscaDecoder::parsePayloadTypeHex("0x0110"), 0x0110);
  EXPECT_EQ(DebugViscaDecoder::parsePayloadTypeHex("ffff"), 65535);
  EXPECT_EQ(DebugViscaDecoder::inferPayloadType(bytes("81 09 04 47 FF")), 0x0110);
  EXPECT_EQ(DebugViscaDecoder::inferPayloadType(bytes("81 01 04 07 02 FF")), 0x0100);
  EXPECT_EQ(DebugViscaDecoder::inferPayloadType(bytes("81")), 0x0100);

  struct Refusal {
    std::function<void()> call;
    std::string message;
  };
  for (const auto& r : std::vector<Refusal>{
           {[] { DebugViscaDecoder::compactHex("81,09"); }, "Hex input contains invalid characters"},
           {[] { DebugViscaDecoder::compactHex("0 x81"); }, "Hex input contains invalid characters"},
           {[] { DebugViscaDecoder::normalizeHex("810"); }, "VISCA payload must contain full bytes"},
           {[] { DebugViscaDecoder::parsePayloadHex(""); }, "VISCA payload must not be empty"},
           {[] { DebugViscaDecoder::parsePayloadHex(std::nullopt); }, "VISCA payload must not be empty"},
           {[] { DebugViscaDecoder::parsePayloadTypeHex(" "); }, "Payload type override must not be empty"},
           {[] { DebugViscaDecoder::parsePayloadTypeHex("110"); },
            "Payload type override must contain exactly 4 hex digits"},
           {[] { DebugViscaDecoder::buildPacket(0x0100, 1, {}); }, "VISCA payload must contain between 1 and 16 bytes"},
           {[] { DebugViscaDecoder::buildPacket(0x0100, 1, ViscaBytes(17, 1)); },
            "VISCA payload must contain between 1 and 16 bytes"},
       }) {
    expectRefused(r.call, r.message);
  }
  EXPECT_EQ(DebugViscaDecoder::hex(DebugViscaDecoder::buildPacket(0x0110, 5, bytes("81 09 04 47 FF"))),
            "01 10 00 05 00 00 00 05 81 09 04 47 FF");
  EXPECT_EQ(DebugViscaDecoder::hex(DebugViscaDecoder::buildPacket(0x0100, (1LL << 32) + 7, bytes("01"))),
            "01 00 00 01 00 00 00 07 01");
  EXPECT_EQ(DebugViscaDecoder::buildPacket(0x0100, 1, ViscaBytes(16, 1)).size(), 24u);
}

TEST(DebugViscaDecoderTest, PacketsAreDescribedWhateverTheyHold) {
  devices::testing::LogCapture log;
  DebugViscaDecoder decoder;
  struct Case {
    std::string packet;
    std::string summary;
    std::string kind;
    std::optional<std::string> replyType;
    std::optional<std::string> commandName;
    std::optional<std::string> parsedValue;
  };
  for (const auto& c : std::vector<Case>{
           {"01 10 00 05 00 00 00 05 81 09 04 47 FF",
            "Zoom Position Inquiry",
            "inquiry",
            {},
            "Zoom Position Inquiry",
            {}},
           {"01 00 00 06 00 00 00 01 81 01 04 07 02 FF", "Unknown command", "command", {}, "Unknown command", {}},
           {"01 11 00 03 00 00 00 05 90 41 FF", "ACK", "reply", "ACK", {}, {}},
           {"01 11 00 04 00 00 00 05 90 60 02 FF", "ERROR (Syntax Error)", "reply", "ERROR", {}, {}},
           {"01 11 00 04 00 00 00 05 90 61 41 FF", "ERROR (Command Not Executable)", "reply", "ERROR", {}, {}},
           {"01 11 00 02 00 00 00 05 90 62", "ERROR (Unknown Error)", "reply", "ERROR", {}, {}},
           {"01 11 00 07 00 00 00 05 90 50 00 00 04 00 FF", "DATA", "reply", "DATA", "Zoom Position Reply", "64"},
           {"01 11 00 04 00 00 00 05 90 50 03 FF", "DATA", "reply", "DATA", "Focus Mode Reply", "manual"},
           {"01 11 00 04 00 00 00 05 90 50 00 FF", "DATA", "reply", "DATA", "Focus Mode Reply", "auto"},
           {"01 11 00 0A 00 00 00 05 90 50 00 01 05 1C 01 00 01 FF", "DATA", "reply", "DATA", "System Info Reply",
            "vendor=0x1, model=0x51C, rom=0x100"},
           {"01 11 00 0B 00 00 00 05 90 50 0F 0F 0F 0F 00 00 01 00 FF", "DATA", "reply", "DATA",
            "Pan/Tilt Position Reply", "pan=-1, tilt=16"},
           {"01 11 00 03 00 00 00 05 A0 41 FF", "DATA", "reply", "DATA", "Unknown command", {}},
           {"01 11 00 05 00 00 00 05 90 41 FF", "Generic Data Reply", "reply", {}, "Generic Data Reply", {}},
           {"02 00 00 02 00 00 00 09 0F 01", "Sequence number abnormality", "control", "CONTROL_ERROR", {}, {}},
           {"02 00 00 01 00 00 00 01 01", "CONTROL_PACKET", "control", "CONTROL_PACKET", {}, {}},
           {"02 01 00 01 00 00 00 01 01", "CONTROL_REPLY", "control-reply", "CONTROL_REPLY", {}, {}},
           {"81 09 04 47 FF", "Zoom Position Inquiry", "raw", {}, "Zoom Position Inquiry", {}},
           {"90 41 FF", "Generic Data Reply", "raw", {}, "Generic Data Reply", {}},
       }) {
    auto packet = bytes(c.packet);
    auto decoded = decoder.decodePacket(packet, static_cast<std::int32_t>(packet.size()));
    EXPECT_EQ(decoded.summary, c.summary) << c.packet;
    EXPECT_EQ(decoded.viscaOverIp.packetKind, c.kind) << c.packet;
    EXPECT_EQ(decoded.reply ? std::optional(decoded.reply->replyType) : std::nullopt, c.replyType) << c.packet;
    EXPECT_EQ(decoded.command ? std::optional(decoded.command->name) : std::nullopt, c.commandName) << c.packet;
    EXPECT_EQ(decoded.command ? decoded.command->parsedValue : std::nullopt, c.parsedValue) << c.packet;
  }
}

TEST(DebugViscaDecoderTest, HeadersPayloadViewsAndLogLines) {
  devices::testing::LogCapture log;
  DebugViscaDecoder decoder;
  auto inquiry = bytes("01 10 00 05 00 00 00 05 81 09 04 47 FF");
  auto decoded = decoder.decodePacket(inquiry, 13);
  EXPECT_EQ(decoded.viscaOverIp, (DebugViscaOverIpDto{"inquiry", "0110", 5, 5, false, false, "VISCA inquiry", {}}));
  EXPECT_EQ(log.matching("Skipping VISCA reply classification for packet 01 10 00 05").size(), 1u);

  auto command = bytes("01 00 00 06 00 00 00 01 81 01 04 07 02 FF");
  auto view = decoder.decodePacket(command, 14).viscaPayload;
  EXPECT_EQ(view,
            (DebugViscaPayloadDto{"81 01 04 07 02 FF", 6, true, 1, 8, 1, 4, {7, 2}, {0, 7, 0, 2}, "VISCA payload"}));
  EXPECT_EQ(decoder.decodePacket(command, 14).command->details, "Category 01, opcode 04");

  log.clear();
  auto zoom = bytes("01 11 00 07 00 00 00 05 90 50 00 00 04 00 FF");
  auto reply = decoder.decodePacket(zoom, 15);
  EXPECT_EQ(reply.reply, (DebugViscaReplyDto{"DATA", 0, {}, {}, "Reply with data payload"}));
  EXPECT_EQ(log.matching("VISCA debug decoder probe '").size(), 4u);  // focus mode, exposure, iris, white balance
  EXPECT_TRUE(log.contains("VISCA debug decoder probe 'focus mode' did not match payload 90 50 00 00 04 00 FF"));

  auto control = decoder.decodePacket(bytes("02 01 00 01 00 00 00 01 01"), 9);
  EXPECT_EQ(control.viscaOverIp.payloadLength, 7);
  EXPECT_EQ(control.viscaOverIp.sequenceNumber, 0);
  EXPECT_EQ(control.viscaPayload.rawHex, "00 01 00 00 00 01 01");
  EXPECT_EQ(decoder.decodePacket(bytes("02 01"), 2).reply->details, "Empty control reply");

  auto mismatch = decoder.decodePacket(bytes("01 11 00 03 00 00 00 05 90 41 FF 00"), 12);
  EXPECT_EQ(mismatch.viscaOverIp.notes, "Payload length does not match packet size");
  EXPECT_EQ(mismatch.reply->replyType, "ACK");
  EXPECT_EQ(mismatch.viscaPayload.length, 4);

  auto empty = decoder.decodePacket({}, 0);
  EXPECT_EQ(empty.viscaOverIp.payloadLength, 0);
  EXPECT_EQ(empty.viscaPayload, (DebugViscaPayloadDto{"", 0, false, {}, {}, {}, {}, {}, {}, "Opaque payload"}));
  EXPECT_EQ(empty.command->details, "Category ?, opcode ?");

  auto padded = decoder.decodePacket(bytes("81 09"), 5);  // beyond the buffer: zero bytes
  EXPECT_EQ(padded.viscaPayload.rawHex, "81 09 00 00 00");
  auto longReply = bytes("01 11 00 11 00 00 00 05 90 50");  // a 17-byte reply payload
  longReply.resize(25, 0x01);
  longReply.back() = 0xFF;
  EXPECT_EQ(decoder.decodePacket(longReply, 25).command->name, "Generic Data Reply");

  auto json = toJson(reply);
  EXPECT_EQ(json["command"]["parsedValue"], "64");
  EXPECT_TRUE(json["viscaOverIp"]["notes"].is_null());
  EXPECT_EQ(json.begin().key(), "summary");
  EXPECT_THAT(reply.toString(), ::testing::StartsWith("DebugViscaDecodedPacketDto[summary=DATA, viscaOverIp="));
}

}  // namespace
}  // namespace tavo::rest
