#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavo::rest {

using ViscaBytes = std::vector<std::uint8_t>;

// The 8-byte VISCA-over-IP header of a packet, as read.
struct DebugViscaOverIpDto {
  std::string packetKind;  // command, inquiry, reply, control, control-reply, unknown, raw
  std::optional<std::string> payloadTypeHex;
  std::optional<std::int32_t> payloadLength;
  std::optional<std::int64_t> sequenceNumber;
  bool controlPacket = false;
  bool replyPacket = false;
  std::string classification;
  std::optional<std::string> notes;

  bool operator==(const DebugViscaOverIpDto&) const = default;
  std::string toString() const;
};

// The VISCA message, split into address nibbles, category, opcode and data.
struct DebugViscaPayloadDto {
  std::string rawHex;
  std::int32_t length = 0;
  bool terminatorPresent = false;
  std::optional<std::int32_t> destinationNibble;
  std::optional<std::int32_t> sourceNibble;
  std::optional<std::int32_t> categoryByte;
  std::optional<std::int32_t> opcodeByte;
  std::vector<std::int32_t> dataBytes;
  std::vector<std::int32_t> dataNibbles;
  std::string structure;

  bool operator==(const DebugViscaPayloadDto&) const = default;
  std::string toString() const;
};

struct DebugViscaReplyDto {
  std::string replyType;  // ACK, COMPLETION, ERROR, DATA, CONTROL_REPLY, CONTROL_PACKET, CONTROL_ERROR
  std::optional<std::int32_t> socketNumber;
  std::optional<std::int32_t> errorCode;
  std::optional<std::string> errorName;
  std::string details;

  bool operator==(const DebugViscaReplyDto&) const = default;
  std::string toString() const;
};

struct DebugViscaCommandDto {
  std::string commandType;  // INQUIRY, COMMAND, REPLY
  std::string name;
  std::optional<std::string> parsedValue;
  std::string details;

  bool operator==(const DebugViscaCommandDto&) const = default;
  std::string toString() const;
};

struct DebugViscaDecodedPacketDto {
  std::string summary;
  DebugViscaOverIpDto viscaOverIp;
  DebugViscaPayloadDto viscaPayload;
  std::optional<DebugViscaReplyDto> reply;
  std::optional<DebugViscaCommandDto> command;

  bool operator==(const DebugViscaDecodedPacketDto&) const = default;
  std::string toString() const;
};

nlohmann::ordered_json toJson(const DebugViscaDecodedPacketDto& packet);

// The packet workshop of the developer VISCA exchange: hex text to payload bytes, the payload type, the packet
// with its header, and a description of any packet (header, payload, reply kind, recognised inquiry or reply
// value, one-line summary). Decoding never fails on content: a malformed packet is labelled. Stateless.
class DebugViscaDecoder {
 public:
  // One reply decoder bound to one reply payload; none when it does not apply.
  class ReplyProbe {
   public:
    virtual ~ReplyProbe() = default;
    virtual std::optional<DebugViscaCommandDto> decode() const = 0;
  };

  // Upper-case digits with "0x" prefixes and white space removed; std::invalid_argument "Hex input contains
  // invalid characters" for anything else.
  static std::string compactHex(const std::optional<std::string>& text);
  // Byte pairs joined by one space; "VISCA payload must contain full bytes" for an odd count.
  static std::string normalizeHex(const std::optional<std::string>& text);
  // At least one byte; "VISCA payload must not be empty".
  static ViscaBytes parsePayloadHex(const std::optional<std::string>& text);
  // Exactly four digits, any value 0 to 65535.
  static std::int32_t parsePayloadTypeHex(const std::optional<std::string>& text);
  // 0x0110 when the second byte is 09, else 0x0100.
  static std::int32_t inferPayloadType(const ViscaBytes& payload);
  // The header (type, length, low 32 bits of the sequence number) and 1 to 16 payload bytes.
  static ViscaBytes buildPacket(std::int32_t payloadType, std::int64_t sequenceNumber, const ViscaBytes& payload);
  // The first `length` bytes of `buffer`, zeros beyond its end.
  DebugViscaDecodedPacketDto decodePacket(std::span<const std::uint8_t> buffer, std::int32_t length) const;

  static std::string hex(std::span<const std::uint8_t> bytes);

 private:
  static DebugViscaOverIpDto decodeOverIp(const ViscaBytes& packet);
  static ViscaBytes extractPayload(const ViscaBytes& packet, const DebugViscaOverIpDto& header);
  static DebugViscaPayloadDto decodePayload(const ViscaBytes& payload);
  static std::optional<DebugViscaReplyDto> decodeReply(const ViscaBytes& packet, const DebugViscaOverIpDto& header,
                                                       const ViscaBytes& payload);
  static DebugViscaReplyDto decodeControlPacketReply(const ViscaBytes& payload);
  static std::optional<DebugViscaCommandDto> decodeCommand(const ViscaBytes& payload, const DebugViscaPayloadDto& view,
                                                           const std::optional<DebugViscaReplyDto>& reply);
  static std::optional<DebugViscaCommandDto> decodeKnownInquiryCommand(const ViscaBytes& payload);
  static std::optional<DebugViscaCommandDto> decodeKnownReplyPayload(const ViscaBytes& payload);
  static std::string summary(const std::optional<DebugViscaReplyDto>& reply,
                             const std::optional<DebugViscaCommandDto>& command);
};

}  // namespace tavo::rest
