/*
 * Unwraps a received datagram and classifies its message. The constructor either fills the object
 * from a control reply or a VISCA reply, or throws, so the is... tests and text forms work on a
 * payload already cut to its length.
 */
#include "ptz/visca/client/commands/visca_reply.h"

#include <stdexcept>

#include "ptz/visca/client/commands/visca_logger.h"

namespace tavo::ptz::visca {

ViscaReply::ViscaReply(std::span<const std::uint8_t> buffer, int length) {
  // A negative length fails the first test, so the cast sees only positive values. Eight bytes
  // also cover each header read below.
  if (length < 8 || static_cast<std::size_t>(length) > buffer.size()) {
    throw std::invalid_argument("Response buffer too short");
  }
  auto n = static_cast<std::size_t>(length);
  if (buffer[0] == 0x02 && buffer[1] == 0x01) {
    controlReply_ = true;
    // A control reply keeps everything after its two type bytes, and its sequence number is not
    // read.
    payload_.assign(buffer.begin() + 2, buffer.begin() + static_cast<std::ptrdiff_t>(n));
    return;
  }
  if (buffer[0] == 0x01 && buffer[1] == 0x11) {
    if (buffer[2] != 0) viscaLogger().warn("Payload length high byte is not zero");
    int declared = buffer[3];
    int actual = length - 8;
    // Surplus bytes are logged and cut off below, while a payload shorter than declared is
    // refused.
    if (actual > declared) {
      viscaLogger().warn("Payload length (%d) does not match actual payload length (%d)", declared, actual);
    }
    if (declared > actual) {
      throw std::invalid_argument("Payload length (" + std::to_string(declared) +
                                  ") is greater than actual payload length (" + std::to_string(actual) + ")");
    }
    // Widening to 64 bits before the shift keeps a top byte of 0x80 or more positive: FF FF FF FF
    // gives 4294967295.
    sequenceNumber_ = (std::int64_t{buffer[4]} << 24) | (std::int64_t{buffer[5]} << 16) |
                      (std::int64_t{buffer[6]} << 8) | std::int64_t{buffer[7]};
    payload_.assign(buffer.begin() + 8, buffer.begin() + 8 + declared);
    return;
  }
  throw std::invalid_argument(
      "Packet is not a reply. Payload type: " + std::to_string(static_cast<std::int8_t>(buffer[0])) + " " +
      std::to_string(static_cast<std::int8_t>(buffer[1])));
}

bool ViscaReply::isAcknowledgement() const {
  // The low nibble of the second byte is free, so 90 41 FF and 90 42 FF both match.
  return payload_.size() == 3 && payload_[0] == 0x90 && (payload_[1] >> 4) == 4 && payload_[2] == 0xFF;
}

bool ViscaReply::isCompletion() const {
  // The exact length separates a completion from an inquiry answer, which also starts with 90 50
  // but carries data.
  return payload_.size() == 3 && payload_[0] == 0x90 && (payload_[1] >> 4) == 5 && payload_[2] == 0xFF;
}

bool ViscaReply::isError() const {
  return payload_.size() >= 2 && payload_[0] == 0x90 && (payload_[1] >> 4) == 6;
}

bool ViscaReply::isSyntaxError() const {
  return payload_.size() == 4 && payload_[0] == 0x90 && payload_[1] == 0x60 && payload_[2] == 0x02 &&
         payload_[3] == 0xFF;
}

std::string ViscaReply::toShortString() const {
  if (controlReply_) return "CONTROL REPLY " + payloadToString(payload_);
  if (isAcknowledgement()) return "ACK";
  if (isCompletion()) return "COMPLETION";
  // A syntax error also satisfies isError, so it has to be tested first.
  if (isSyntaxError()) return "SYNTAX ERR";
  if (isError()) return "ERROR " + payloadToString(payload_);
  return "REPLY " + payloadToString(payload_);
}

std::string ViscaReply::toString() const {
  std::string bytes = "[";
  for (std::size_t i = 0; i < payload_.size(); ++i) {
    if (i > 0) bytes += ", ";
    // Bytes print as signed numbers: 0x90 appears as -112 and 0xFF as -1.
    bytes += std::to_string(static_cast<std::int8_t>(payload_[i]));
  }
  bytes += "]";
  auto flag = [](bool value) { return value ? "true" : "false"; };
  return "ViscaReply{sequenceNumber=" + std::to_string(sequenceNumber_) + ", payload=" + bytes +
         ", isAcknowledgement=" + flag(isAcknowledgement()) + ", isCompletion=" + flag(isCompletion()) +
         ", isError=" + flag(isError()) + ", isSyntaxError=" + flag(isSyntaxError()) + "}";
}

}  // namespace tavo::ptz::visca
