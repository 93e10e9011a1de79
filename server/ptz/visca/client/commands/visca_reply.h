#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "ptz/visca/client/commands/visca_command.h"

namespace tavo::ptz::visca {

// One datagram received from a camera, parsed: a VISCA reply (01 11) or a control reply (02 01). The shared
// socket parses every datagram of a known camera into one; the client matches it to its command by sequence
// number. Immutable.
class ViscaReply : public ViscaCommand {
 public:
  // Parses the first `length` bytes. Throws std::invalid_argument for fewer than 8 bytes ("Response buffer too
  // short"), a declared length beyond the bytes received, or a type that is not a reply.
  ViscaReply(std::span<const std::uint8_t> buffer, int length);

  std::int64_t sequenceNumber() const { return sequenceNumber_; }
  const Bytes& payload() const { return payload_; }
  bool isControlReply() const { return controlReply_; }

  // 90 4z FF, 90 5z FF, 90 6z ..., 90 60 02 FF (also an error).
  bool isAcknowledgement() const;
  bool isCompletion() const;
  bool isError() const;
  bool isSyntaxError() const;

  // "ACK", "COMPLETION", "SYNTAX ERR", "ERROR 90 61 41 FF", "CONTROL REPLY ...", "REPLY ...".
  std::string toShortString() const;

  // ViscaCommand
  std::string toString() const override;
  Bytes getPayload() const override { return payload_; }
  ViscaPayloadType getPayloadType() const override { return ViscaPayloadType::REPLY; }
  std::string kindName() const override { return "ViscaReply"; }

 private:
  std::int64_t sequenceNumber_ = 0;
  Bytes payload_;
  bool controlReply_ = false;
};

}  // namespace tavo::ptz::visca
