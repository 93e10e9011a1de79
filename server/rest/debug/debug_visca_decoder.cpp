/*
 * Turns a VISCA-over-IP packet into a description for debugging, and parses the hex text a user
 * types into payloads. decodePacket runs the stages in a fixed order: header, payload bytes,
 * payload view, reply class, then command or inquiry, where later stages rely on the results of
 * earlier ones. Reply payloads do not say which inquiry they answer, so a table of probes tries
 * the known parsers and the first that succeeds names the reply. Packets that cannot be recognised
 * still give a result with generic texts. The DTOs are finally written as log text or as JSON with
 * null for absent values.
 */
#include "rest/debug/debug_visca_decoder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/java_text.h"
#include "core/logging.h"
#include "ptz/visca/client/commands/state_updates.h"
#include "ptz/visca/client/commands/visca_command.h"
#include "ptz/visca/client/commands/visca_inquiries.h"
#include "ptz/visca/client/commands/visca_reply.h"

namespace tavo::rest {

namespace {

namespace visca = ptz::visca;

// Built on first use and then shared by the functions below, so it does not depend on the order in
// which static objects are initialised.
const core::Logger& decoderLogger() {
  static const core::Logger instance("tavo.rest.debug");
  return instance;
}

// Pads with zeros up to width and never cuts: 0x110 with width 4 gives "0110", with width 0 "110".
// A negative value is written as its 64-bit pattern, sixteen digits long.
std::string upperHex(std::int64_t value, int width = 0) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llX", width, static_cast<unsigned long long>(value));
  return buffer;
}

// The payload is the complete inquiry including the closing 0xFF, because it is compared as a
// whole.
struct KnownInquiry {
  std::array<std::uint8_t, 5> payload;
  const char* name;
  const char* details;
};

// The first byte is part of the comparison, so the same inquiry sent to another address is not
// found here and ends up as an unknown inquiry.
constexpr std::array<KnownInquiry, 10> kKnownInquiries{{
    {{0x81, 0x09, 0x00, 0x02, 0xFF}, "System Info Inquiry", "Reads vendor/model/ROM info"},
    {{0x81, 0x09, 0x06, 0x12, 0xFF}, "Pan/Tilt Position Inquiry", "Reads current pan and tilt"},
    {{0x81, 0x09, 0x04, 0x47, 0xFF}, "Zoom Position Inquiry", "Reads current zoom position"},
    {{0x81, 0x09, 0x04, 0x38, 0xFF}, "Focus Mode Inquiry", "Reads auto/manual focus mode"},
    {{0x81, 0x09, 0x04, 0x48, 0xFF}, "Focus Position Inquiry", "Reads current focus position"},
    {{0x81, 0x09, 0x04, 0x4B, 0xFF}, "Iris Inquiry", "Reads current iris position"},
    {{0x81, 0x09, 0x04, 0x4C, 0xFF}, "Gain Inquiry", "Reads current gain position"},
    {{0x81, 0x09, 0x04, 0x39, 0xFF}, "Auto Exposure Inquiry", "Reads auto exposure mode"},
    {{0x81, 0x09, 0x05, 0x34, 0xFF}, "Auto Iris Inquiry", "Reads auto iris mode"},
    {{0x81, 0x09, 0x04, 0x35, 0xFF}, "White Balance Inquiry", "Reads white balance mode"},
}};

// Code 0 also ends in the default branch; decodeReply passes it when an error reply is too short
// to hold a code.
std::string errorName(int code) {
  switch (code) {
    case 0x01:
      return "Message Length Error";
    case 0x02:
      return "Syntax Error";
    case 0x03:
      return "Command Buffer Full";
    case 0x04:
      return "Command Cancelled";
    case 0x05:
      return "No Socket";
    case 0x41:
      return "Command Not Executable";
    default:
      return "Unknown Error";
  }
}

// A reply decoder: the inquiry whose parser reads the payload, and how its value is written.
class InquiryProbe final : public DebugViscaDecoder::ReplyProbe {
 public:
  using Render = std::function<std::string(const visca::StateUpdate&)>;

  // Keeps its own copies of the payload and the texts, so the probe does not depend on the
  // caller's buffer.
  InquiryProbe(const visca::Bytes& payload, std::shared_ptr<visca::ViscaInquiryCommand> command, const char* name,
               const char* details, Render render)
      : payload_(payload), command_(std::move(command)), name_(name), details_(details), render_(std::move(render)) {}

  // The parsers take a whole reply packet, so the bare payload gets a reply header with type
  // 0x0111 first; the sequence number 1 is just a filler. Exceptions from building or parsing pass
  // through and mean "no match" to decodeKnownReplyPayload.
  std::optional<DebugViscaCommandDto> decode() const override {
    auto packet = DebugViscaDecoder::buildPacket(0x0111, 1, payload_);
    visca::ViscaReply reply(packet, static_cast<int>(packet.size()));
    auto value = command_->parseReply(reply);
    return DebugViscaCommandDto{"REPLY", name_, render_(*value), details_};
  }

 private:
  visca::Bytes payload_;
  std::shared_ptr<visca::ViscaInquiryCommand> command_;
  std::string name_;
  std::string details_;
  Render render_;
};

// Casting to a reference throws std::bad_cast when the parser delivered another type, and the
// probe loop treats that as a mismatch.
template <typename T>
const T& as(const visca::StateUpdate& update) {
  return dynamic_cast<const T&>(update);
}

// The name is used for the log alone. The precheck turns away payloads cheaply before make builds
// a probe for the rest.
struct ProbeEntry {
  const char* name;
  std::function<bool(const visca::Bytes&)> precheck;
  std::function<std::unique_ptr<DebugViscaDecoder::ReplyProbe>(const visca::Bytes&)> make;
};

// The order of the table is the order of preference, since the first probe with a result names the
// reply. Moving an entry can change how a payload that several parsers accept is reported.
const std::vector<ProbeEntry>& probes() {
  static const std::vector<ProbeEntry> entries = [] {
    // For replies without a distinguishing length or content, where the parser itself has to
    // accept or throw.
    auto always = [](const visca::Bytes&) { return true; };
    return std::vector<ProbeEntry>{
        {"system info",
         [](const visca::Bytes& p) {
           // Ten bytes are taken as system info at once. Thirteen bytes could also be a pan/tilt
           // position.
           if (p.size() == 10) return true;
           // Looks at the ten bytes at positions 2 to 11. A byte above 0x0F, such as 0x20, cannot
           // be one of the single digits a position is made of; if there is none, the payload is
           // left to the pan/tilt probe.
           return p.size() == 13 && std::any_of(p.begin() + 2, p.begin() + 12, [](std::uint8_t b) { return b > 0x0F; });
         },
         [](const visca::Bytes& p) {
           return std::make_unique<InquiryProbe>(
               p, std::make_shared<visca::GetSystemInfoCommand>(), "System Info Reply", "Vendor/model/ROM reply",
               [](const visca::StateUpdate& u) {
                 const auto& info = as<visca::ViscaInfo>(u);
                 return "vendor=0x" + upperHex(info.vendorId) + ", model=0x" + upperHex(info.modelId) + ", rom=0x" +
                        upperHex(info.romVersion);
               });
         }},
        {"pan/tilt position",
         [](const visca::Bytes& p) {
           // Skips the first two bytes and the last one and requires the rest to be single hex
           // digits, each in a byte of its own. The length check comes first, so the range between
           // the iterators is valid.
           return p.size() >= 11 && p.size() <= 13 &&
                  std::all_of(p.begin() + 2, p.end() - 1, [](std::uint8_t b) { return b <= 0x0F; });
         },
         [](const visca::Bytes& p) {
           return std::make_unique<InquiryProbe>(
               p, std::make_shared<visca::GetPanTiltPositionCommand>(), "Pan/Tilt Position Reply",
               "Current pan/tilt position", [](const visca::StateUpdate& u) {
                 const auto& position = as<visca::PanTiltPosition>(u);
                 return "pan=" + std::to_string(position.pan) + ", tilt=" + std::to_string(position.tilt);
               });
         }},
        {"zoom position", always,
         [](const visca::Bytes& p) {
           // Comes before the focus probe, so a payload that both parsers accept is reported as
           // zoom.
           return std::make_unique<InquiryProbe>(
               p, std::make_shared<visca::GetZoomPositionCommand>(), "Zoom Position Reply", "Current zoom position",
               [](const visca::StateUpdate& u) { return std::to_string(as<visca::ZoomPosition>(u).zoom); });
         }},
        {"focus position", always,
         [](const visca::Bytes& p) {
           return std::make_unique<InquiryProbe>(
               p, std::make_shared<visca::GetFocusPositionCommand>(), "Focus Position Reply", "Current focus position",
               [](const visca::StateUpdate& u) { return std::to_string(as<visca::FocusPosition>(u).focus); });
         }},
        {"focus mode", always,
         [](const visca::Bytes& p) {
           return std::make_unique<InquiryProbe>(
               p, std::make_shared<visca::GetFocusModeCommand>(), "Focus Mode Reply", "Current focus mode",
               [](const visca::StateUpdate& u) {
                 return std::string(as<visca::FocusMode>(u).manual ? "manual" : "auto");
               });
         }},
        {"iris", always,
         [](const visca::Bytes& p) {
           return std::make_unique<InquiryProbe>(
               p, std::make_shared<visca::GetIrisCommand>(), "Iris Reply", "Current iris position",
               [](const visca::StateUpdate& u) { return std::to_string(as<visca::IrisPosition>(u).iris); });
         }},
        {"gain", always,
         [](const visca::Bytes& p) {
           return std::make_unique<InquiryProbe>(
               p, std::make_shared<visca::GetGainCommand>(), "Gain Reply", "Current gain position",
               [](const visca::StateUpdate& u) { return std::to_string(as<visca::GainValue>(u).gain); });
         }},
        {"auto exposure mode", always,
         [](const visca::Bytes& p) {
           return std::make_unique<InquiryProbe>(
               p, std::make_shared<visca::GetAutoExposureModeCommand>(), "Auto Exposure Reply",
               "Current auto exposure mode",
               [](const visca::StateUpdate& u) { return as<visca::AutoExposureMode>(u).toString(); });
         }},
        {"auto iris mode", always,
         [](const visca::Bytes& p) {
           return std::make_unique<InquiryProbe>(
               p, std::make_shared<visca::GetAutoIrisCommand>(), "Auto Iris Reply", "Current auto iris mode",
               [](const visca::StateUpdate& u) { return as<visca::AutoExposureMode>(u).toString(); });
         }},
        {"white balance mode", always,
         [](const visca::Bytes& p) {
           return std::make_unique<InquiryProbe>(
               p, std::make_shared<visca::GetWhiteBalanceModeCommand>(), "White Balance Reply",
               "Encoded white balance mode",
               [](const visca::StateUpdate& u) { return upperHex(as<visca::EncodedWhiteBalanceMode>(u).p, 2); });
         }},
    };
  }();
  return entries;
}

// An absent value becomes an explicit JSON null, so a reader finds the same keys in each packet.
template <typename T>
nlohmann::ordered_json optionalJson(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
}

}  // namespace

std::string DebugViscaDecoder::hex(std::span<const std::uint8_t> bytes) {
  return visca::ViscaCommand::payloadToString(bytes, static_cast<int>(bytes.size()));
}

// Reduces typed hex to bare upper-case digits: "0x81 0a" becomes "810A". Missing text gives an
// empty string, and the callers decide whether that is an error.
std::string DebugViscaDecoder::compactHex(const std::optional<std::string>& text) {
  if (!text) return {};
  std::string withoutPrefix;
  const auto& source = *text;
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Prefixes are dropped wherever they occur, so "0x81 0x09" works. The zero and the x must be
    // adjacent, because spaces are removed afterwards; in "0 x81" the x is refused.
    if (i + 1 < source.size() && source[i] == '0' && (source[i + 1] == 'x' || source[i + 1] == 'X')) {
      // Together with the loop's own step this passes both characters of the prefix.
      ++i;
      continue;
    }
    withoutPrefix += source[i];
  }
  std::string digits;
  for (char c : withoutPrefix) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    // Converts ASCII letters by hand, so the result does not depend on the locale.
    char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // Separators such as commas or colons are refused too, not skipped.
    if (!((upper >= '0' && upper <= '9') || (upper >= 'A' && upper <= 'F'))) {
      throw std::invalid_argument("Hex input contains invalid characters");
    }
    digits += upper;
  }
  return digits;
}

// Gives one form for the same bytes: "0x8109" and "81 09" both become "81 09". An odd number of
// digits throws, since the last byte would be incomplete; empty text stays empty.
std::string DebugViscaDecoder::normalizeHex(const std::optional<std::string>& text) {
  auto digits = compactHex(text);
  if (digits.size() % 2 != 0) throw std::invalid_argument("VISCA payload must contain full bytes");
  std::string normalized;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    // The space goes before each byte but the first, so there is none at the end.
    if (i > 0) normalized += ' ';
    normalized += digits.substr(i, 2);
  }
  return normalized;
}

ViscaBytes DebugViscaDecoder::parsePayloadHex(const std::optional<std::string>& text) {
  auto normalized = normalizeHex(text);
  // Checked after normalising, so text of just spaces or a lone "0x" counts as empty as well.
  if (normalized.empty()) throw std::invalid_argument("VISCA payload must not be empty");
  return visca::ViscaCommand::payloadFromString(normalized);
}

std::int32_t DebugViscaDecoder::parsePayloadTypeHex(const std::optional<std::string>& text) {
  auto digits = compactHex(text);
  if (digits.empty()) throw std::invalid_argument("Payload type override must not be empty");
  // Exactly four digits keep the value between 0 and 0xFFFF, so the conversion below cannot
  // overflow. "0x0110" gives 272.
  if (digits.size() != 4) throw std::invalid_argument("Payload type override must contain exactly 4 hex digits");
  return static_cast<std::int32_t>(std::stoul(digits, nullptr, 16));
}

// A second byte of 0x09 marks an inquiry: 81 09 04 47 FF gives 0x0110. Anything else, including a
// payload of one byte or none, is sent as a command with 0x0100.
std::int32_t DebugViscaDecoder::inferPayloadType(const ViscaBytes& payload) {
  return payload.size() >= 2 && payload[1] == 0x09 ? 0x0110 : 0x0100;
}

// Writes the eight header bytes with the high byte first: two for the type, two for the length,
// four for the sequence number. Type 0x0110, sequence 1 and a payload of five bytes give 01 10 00
// 05 00 00 00 01 before the payload.
ViscaBytes DebugViscaDecoder::buildPacket(std::int32_t payloadType, std::int64_t sequenceNumber,
                                          const ViscaBytes& payload) {
  // Also bounds the probes, which wrap payloads through this method: a reply of 17 bytes makes
  // them throw and is reported as a generic data reply.
  if (payload.empty() || payload.size() > 16) {
    throw std::invalid_argument("VISCA payload must contain between 1 and 16 bytes");
  }
  // Keeps the low 32 bits, so 4294967297 is sent as 1.
  auto sequence = static_cast<std::uint32_t>(sequenceNumber);
  // One allocation of the whole packet: the eight header bytes, then the payload.
  ViscaBytes packet(8 + payload.size());
  packet[0] = static_cast<std::uint8_t>(payloadType >> 8);
  packet[1] = static_cast<std::uint8_t>(payloadType);
  // The high byte of the length can be fixed at zero because the payload has at most 16 bytes.
  packet[2] = 0x00;
  packet[3] = static_cast<std::uint8_t>(payload.size());
  packet[4] = static_cast<std::uint8_t>(sequence >> 24);
  packet[5] = static_cast<std::uint8_t>(sequence >> 16);
  packet[6] = static_cast<std::uint8_t>(sequence >> 8);
  packet[7] = static_cast<std::uint8_t>(sequence);
  std::copy(payload.begin(), payload.end(), packet.begin() + 8);
  return packet;
}

// The length counts, not the size of the buffer: a shorter length cuts the packet, a longer one
// fills it up with zeros, and a negative one gives an empty packet.
DebugViscaDecodedPacketDto DebugViscaDecoder::decodePacket(std::span<const std::uint8_t> buffer,
                                                           std::int32_t length) const {
  ViscaBytes packet(static_cast<std::size_t>(std::max(0, length)), 0);
  // Copies the smaller of the two sizes, so it reads no further than the buffer and writes no
  // further than the packet.
  std::copy_n(buffer.begin(), std::min(buffer.size(), packet.size()), packet.begin());
  auto header = decodeOverIp(packet);
  auto payload = extractPayload(packet, header);
  auto view = decodePayload(payload);
  auto reply = decodeReply(packet, header, payload);
  // Needs the reply, because an acknowledgement, a completion or an error is not decoded as a
  // command as well.
  auto command = decodeCommand(payload, view, reply);
  return {summary(reply, command), header, view, reply, command};
}

DebugViscaOverIpDto DebugViscaDecoder::decodeOverIp(const ViscaBytes& packet) {
  auto size = static_cast<std::int32_t>(packet.size());
  // Must come before the length check, since such a reply can be shorter than a header. The two
  // marker bytes are not counted in the payload length, and 0 is reported as the sequence number.
  if (size >= 2 && packet[0] == 0x02 && packet[1] == 0x01) {
    return {
        "control-reply", "0201", size - 2, 0, true, true, "Control reply", "Reply to a VISCA-over-IP control packet"};
  }
  if (size < 8) {
    // The payload length is the whole packet here, in line with extractPayload, which treats a raw
    // packet as payload.
    return {"raw", std::nullopt, size,           std::nullopt,
            false, false,        "Short packet", "Packet is shorter than a VISCA-over-IP header"};
  }
  std::int32_t type = (packet[0] << 8) | packet[1];
  std::int32_t declared = (packet[2] << 8) | packet[3];
  // The top byte is widened before the shift, so a sequence of FF FF FF FF stays positive as
  // 4294967295.
  std::int64_t sequence = (std::int64_t{packet[4]} << 24) | (packet[5] << 16) | (packet[6] << 8) | packet[7];
  // Starts as an unknown type; the two flags follow from the type alone, and the switch below
  // fills in kind and classification for the known ones.
  DebugViscaOverIpDto header{"unknown",
                             upperHex(type, 4),
                             declared,
                             sequence,
                             type == 0x0200,
                             type == 0x0111,
                             "Unknown VISCA-over-IP packet type",
                             std::nullopt};
  // Thirteen bytes fit a declared length of 5. A mismatch is noted, and decoding goes on with the
  // bytes that are there.
  if (size != declared + 8) header.notes = "Payload length does not match packet size";
  switch (type) {
    case 0x0100:
      header.packetKind = "command";
      header.classification = "VISCA command";
      break;
    case 0x0110:
      header.packetKind = "inquiry";
      header.classification = "VISCA inquiry";
      break;
    case 0x0111:
      header.packetKind = "reply";
      header.classification = "VISCA reply";
      break;
    case 0x0200:
      header.packetKind = "control";
      header.classification = "VISCA control packet";
      break;
    default:
      break;
  }
  return header;
}

// Must follow decodeOverIp for the same packet: a control reply has at least two bytes, and kinds
// other than raw at least eight, so the offsets are valid. A packet that is just a header gives an
// empty payload.
ViscaBytes DebugViscaDecoder::extractPayload(const ViscaBytes& packet, const DebugViscaOverIpDto& header) {
  if (header.packetKind == "control-reply") return ViscaBytes(packet.begin() + 2, packet.end());
  if (header.packetKind == "raw") return packet;
  return ViscaBytes(packet.begin() + 8, packet.end());
}

// Works for payloads of any length; fields whose byte is absent are not filled in.
DebugViscaPayloadDto DebugViscaDecoder::decodePayload(const ViscaBytes& payload) {
  DebugViscaPayloadDto view;
  view.rawHex = hex(payload);
  view.length = static_cast<std::int32_t>(payload.size());
  view.terminatorPresent = !payload.empty() && payload.back() == 0xFF;
  if (!payload.empty()) {
    // The low half is the destination and the high half the source: 0x81 gives destination 1 and
    // source 8.
    view.destinationNibble = payload[0] & 0x0F;
    view.sourceNibble = payload[0] >> 4;
  }
  if (payload.size() >= 2) view.categoryByte = payload[1];
  if (payload.size() >= 3) view.opcodeByte = payload[2];
  // The closing 0xFF is not data, so it is left out when present.
  auto end = payload.size();
  if (view.terminatorPresent) --end;
  // Data starts after address, category and opcode. For 81 01 04 47 05 FF the data bytes are 47
  // and 05 and the nibbles 4, 7, 0, 5; payloads without data skip the loop.
  for (std::size_t i = 3; i < end; ++i) {
    view.dataBytes.push_back(payload[i]);
    view.dataNibbles.push_back(payload[i] >> 4);
    view.dataNibbles.push_back(payload[i] & 0x0F);
  }
  // Judged by the first byte alone: 0x80 to 0x8F is a payload to a device, 0x90 to 0x9F a reply,
  // and the rest, including an empty payload, is opaque.
  if (!payload.empty() && payload[0] >= 0x80 && payload[0] <= 0x8F) {
    view.structure = "VISCA payload";
  } else if (!payload.empty() && payload[0] >= 0x90 && payload[0] <= 0x9F) {
    view.structure = "VISCA reply payload";
  } else {
    view.structure = "Opaque payload";
  }
  return view;
}

DebugViscaReplyDto DebugViscaDecoder::decodeControlPacketReply(const ViscaBytes& payload) {
  // The exact payload 0F 01 is the one reported as an error; other control payloads are shown as
  // hex without an error code.
  if (payload.size() == 2 && payload[0] == 0x0F && payload[1] == 0x01) {
    return {"CONTROL_ERROR", std::nullopt, 1, "Sequence number abnormality",
            "The camera rejected the packet because the VISCA-over-IP sequence number is out of sync"};
  }
  return {"CONTROL_PACKET", std::nullopt, std::nullopt, std::nullopt,
          payload.empty() ? "Empty control packet" : "Control payload " + hex(payload)};
}

std::optional<DebugViscaReplyDto> DebugViscaDecoder::decodeReply(const ViscaBytes& packet,
                                                                 const DebugViscaOverIpDto& header,
                                                                 const ViscaBytes& payload) {
  // Both control forms are settled before the packet is handed to ViscaReply, as they do not carry
  // a VISCA reply payload.
  if (header.packetKind == "control-reply") {
    return DebugViscaReplyDto{"CONTROL_REPLY", std::nullopt, std::nullopt, std::nullopt,
                              payload.empty() ? "Empty control reply" : "Control payload " + hex(payload)};
  }
  if (header.controlPacket) return decodeControlPacketReply(payload);
  std::unique_ptr<visca::ViscaReply> reply;
  // The constructor's exception decides whether this is a reply at all. Commands and inquiries are
  // expected to end here, so it is logged as information and no reply is returned.
  try {
    reply = std::make_unique<visca::ViscaReply>(packet, static_cast<int>(packet.size()));
  } catch (const std::invalid_argument&) {
    decoderLogger().info("Skipping VISCA reply classification for packet %s because it is not a standard reply packet",
                         hex(packet));
    return std::nullopt;
  }
  const auto& own = reply->payload();
  // The socket is the low half of the second byte: 0x41 means socket 1. It is 0 when the payload
  // is too short.
  std::int32_t socket = own.size() >= 2 ? own[1] & 0x0F : 0;
  if (reply->isAcknowledgement())
    return DebugViscaReplyDto{"ACK", socket, std::nullopt, std::nullopt, "Command accepted"};
  if (reply->isCompletion()) {
    return DebugViscaReplyDto{"COMPLETION", socket, std::nullopt, std::nullopt, "Command completed"};
  }
  if (reply->isError()) {
    // A missing code becomes 0, which errorName reports as "Unknown Error".
    int code = own.size() >= 3 ? own[2] : 0;
    return DebugViscaReplyDto{"ERROR", socket, code, errorName(code), "VISCA error reply"};
  }
  // What is left carries a value; this is the one type that decodeCommand goes on to interpret.
  return DebugViscaReplyDto{"DATA", socket, std::nullopt, std::nullopt, "Reply with data payload"};
}

std::optional<DebugViscaCommandDto> DebugViscaDecoder::decodeKnownInquiryCommand(const ViscaBytes& payload) {
  for (const auto& known : kKnownInquiries) {
    // Comparing with both end iterators includes the lengths, so a shorter or longer payload does
    // not match.
    if (std::equal(payload.begin(), payload.end(), known.payload.begin(), known.payload.end())) {
      return DebugViscaCommandDto{"INQUIRY", known.name, std::nullopt, known.details};
    }
  }
  return std::nullopt;
}

std::optional<DebugViscaCommandDto> DebugViscaDecoder::decodeKnownReplyPayload(const ViscaBytes& payload) {
  // Every probe runs; the first with a result wins.
  std::optional<DebugViscaCommandDto> first;
  for (const auto& probe : probes()) {
    if (!probe.precheck(payload)) continue;
    // Building the probe and decoding are both covered, so a parser that throws counts as a
    // mismatch and the remaining probes still get their turn.
    try {
      auto result = probe.make(payload)->decode();
      // Later matches are dropped, but their probes have run, so the log shows the mismatch of
      // each parser that threw.
      if (result && !first) first = result;
    } catch (const std::exception& e) {
      decoderLogger().info("VISCA debug decoder probe '%s' did not match payload %s: %s", probe.name, hex(payload),
                           e.what());
    }
  }
  return first;
}

std::optional<DebugViscaCommandDto> DebugViscaDecoder::decodeCommand(const ViscaBytes& payload,
                                                                     const DebugViscaPayloadDto& view,
                                                                     const std::optional<DebugViscaReplyDto>& reply) {
  // The other reply types are already fully described by the reply. A packet without a reply goes
  // on, as it may be a command or an inquiry.
  if (reply && reply->replyType != "DATA") return std::nullopt;
  // Exact matches come first, so that a known inquiry gets its name and not the generic text
  // below.
  if (auto inquiry = decodeKnownInquiryCommand(payload)) return inquiry;
  // Replies are recognised by a first byte of exactly 0x90. When no probe matches, the generic
  // entry is returned, so the command is still filled in.
  if (!payload.empty() && payload[0] == 0x90) {
    if (auto known = decodeKnownReplyPayload(payload)) return known;
    return DebugViscaCommandDto{"REPLY", "Generic Data Reply", std::nullopt,
                                "Reply payload could not be mapped to a known parser"};
  }
  // The same test as in inferPayloadType: a second byte of 0x09 makes it an inquiry.
  bool inquiry = payload.size() >= 2 && payload[1] == 0x09;
  // A byte that the payload is too short to have is shown as "?", as in "Category 01, opcode ?".
  auto byteText = [](const std::optional<std::int32_t>& value) { return value ? upperHex(*value, 2) : "?"; };
  return DebugViscaCommandDto{inquiry ? "INQUIRY" : "COMMAND", inquiry ? "Unknown inquiry" : "Unknown command",
                              std::nullopt,
                              "Category " + byteText(view.categoryByte) + ", opcode " + byteText(view.opcodeByte)};
}

// The reply has priority over the command, so a data reply is summed up as "DATA" even when a
// probe has named it.
std::string DebugViscaDecoder::summary(const std::optional<DebugViscaReplyDto>& reply,
                                       const std::optional<DebugViscaCommandDto>& command) {
  if (reply) {
    // decodeControlPacketReply fills in the error name together with this type, so it can be read
    // without a check.
    if (reply->replyType == "CONTROL_ERROR") return *reply->errorName;
    if (!reply->errorName) return reply->replyType;
    // Gives for example "ERROR (Syntax Error)".
    return reply->replyType + " (" + *reply->errorName + ")";
  }
  return command ? command->name : "";
}

std::string DebugViscaOverIpDto::toString() const {
  return core::RecordText("DebugViscaOverIpDto")
      .add("packetKind", packetKind)
      .add("payloadTypeHex", payloadTypeHex)
      .add("payloadLength", payloadLength)
      .add("sequenceNumber", sequenceNumber)
      .add("controlPacket", controlPacket)
      .add("replyPacket", replyPacket)
      .add("classification", classification)
      .add("notes", notes)
      .str();
}

std::string DebugViscaPayloadDto::toString() const {
  return core::RecordText("DebugViscaPayloadDto")
      .add("rawHex", rawHex)
      .add("length", length)
      .add("terminatorPresent", terminatorPresent)
      .add("destinationNibble", destinationNibble)
      .add("sourceNibble", sourceNibble)
      .add("categoryByte", categoryByte)
      .add("opcodeByte", opcodeByte)
      .add("dataBytes", dataBytes)
      .add("dataNibbles", dataNibbles)
      .add("structure", structure)
      .str();
}

std::string DebugViscaReplyDto::toString() const {
  return core::RecordText("DebugViscaReplyDto")
      .add("replyType", replyType)
      .add("socketNumber", socketNumber)
      .add("errorCode", errorCode)
      .add("errorName", errorName)
      .add("details", details)
      .str();
}

std::string DebugViscaCommandDto::toString() const {
  return core::RecordText("DebugViscaCommandDto")
      .add("commandType", commandType)
      .add("name", name)
      .add("parsedValue", parsedValue)
      .add("details", details)
      .str();
}

std::string DebugViscaDecodedPacketDto::toString() const {
  // The nested records are turned into text first. An absent reply or command stays an empty
  // optional, so it is treated like the other absent fields.
  std::optional<std::string> replyText;
  if (reply) replyText = reply->toString();
  std::optional<std::string> commandText;
  if (command) commandText = command->toString();
  return core::RecordText("DebugViscaDecodedPacketDto")
      .add("summary", summary)
      .add("viscaOverIp", viscaOverIp.toString())
      .add("viscaPayload", viscaPayload.toString())
      .add("reply", replyText)
      .add("command", commandText)
      .str();
}

// The keys appear in the order written here, because the JSON type keeps the order of insertion.
nlohmann::ordered_json toJson(const DebugViscaDecodedPacketDto& packet) {
  using Json = nlohmann::ordered_json;
  const auto& h = packet.viscaOverIp;
  // A list of pairs that each start with a string becomes a JSON object, not an array of arrays.
  Json header{{"packetKind", h.packetKind},
              {"payloadTypeHex", optionalJson(h.payloadTypeHex)},
              {"payloadLength", optionalJson(h.payloadLength)},
              {"sequenceNumber", optionalJson(h.sequenceNumber)},
              {"controlPacket", h.controlPacket},
              {"replyPacket", h.replyPacket},
              {"classification", h.classification},
              {"notes", optionalJson(h.notes)}};
  const auto& p = packet.viscaPayload;
  Json payload{{"rawHex", p.rawHex},
               {"length", p.length},
               {"terminatorPresent", p.terminatorPresent},
               {"destinationNibble", optionalJson(p.destinationNibble)},
               {"sourceNibble", optionalJson(p.sourceNibble)},
               {"categoryByte", optionalJson(p.categoryByte)},
               {"opcodeByte", optionalJson(p.opcodeByte)},
               {"dataBytes", p.dataBytes},
               {"dataNibbles", p.dataNibbles},
               {"structure", p.structure}};
  // Stays null unless the packet has a reply, and the key is written either way; the command below
  // is handled alike.
  Json reply;
  if (packet.reply) {
    const auto& r = *packet.reply;
    reply = Json{{"replyType", r.replyType},
                 {"socketNumber", optionalJson(r.socketNumber)},
                 {"errorCode", optionalJson(r.errorCode)},
                 {"errorName", optionalJson(r.errorName)},
                 {"details", r.details}};
  }
  Json command;
  if (packet.command) {
    const auto& c = *packet.command;
    command = Json{{"commandType", c.commandType},
                   {"name", c.name},
                   {"parsedValue", optionalJson(c.parsedValue)},
                   {"details", c.details}};
  }
  return Json{{"summary", packet.summary},
              {"viscaOverIp", header},
              {"viscaPayload", payload},
              {"reply", reply},
              {"command", command}};
}

}  // namespace tavo::rest
