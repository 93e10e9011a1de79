/*
 * Builds the questions sent to the camera and turns its answers into state values. Each getPayload
 * delegates to inquiry for a five-byte message, and each parseReply passes the answer through
 * checked before reading a value from fixed positions. In an accepted answer the data begins at
 * index 2, after 90 50, and ends before the closing FF. The commands keep no state here, so
 * parsing depends on the reply alone.
 */
#include "ptz/visca/client/commands/visca_inquiries.h"

#include <array>
#include <stdexcept>

#include "geometry/math_utils.h"

namespace tavo::ptz::visca {

namespace {

// Just the two middle bytes vary: inquiry(0x06, 0x12) gives 81 09 06 12 FF.
Bytes inquiry(int category, int item) {
  const std::array<int, 5> bytes{0x81, 0x09, category, item, 0xFF};
  return ViscaCommand::constructPacket(bytes);
}

[[noreturn]] void invalid(const Bytes& p) {
  throw std::invalid_argument("Invalid reply payload: " + ViscaCommand::payloadToString(p));
}

// The answer's payload once it passes the common test: 90 50 ... FF of an accepted length.
const Bytes& checked(const ViscaReply& reply, std::size_t minLength, std::size_t maxLength) {
  const Bytes& p = reply.payload();
  // The length is tested first; every caller asks for at least 4 bytes, so the reads of p[0], p[1]
  // and back() stay inside the payload. An acknowledgement such as 90 41 FF already fails on
  // length.
  if (p.size() < minLength || p.size() > maxLength || p[0] != 0x90 || p[1] != 0x50 || p.back() != 0xFF) invalid(p);
  return p;
}
const Bytes& checked(const ViscaReply& reply, std::size_t length) {
  return checked(reply, length, length);
}

// `count` low nibbles from `from`, most significant first.
std::int32_t nibbles(const Bytes& p, std::size_t from, std::size_t count) {
  std::int32_t value = 0;
  // The high half of each byte is ignored, so 1F counts as 0F. With at most five nibbles the value
  // stays within 20 bits and cannot overflow.
  for (std::size_t i = 0; i < count; ++i) value = (value << 4) | (p[from + i] & 0x0F);
  return value;
}

std::int32_t signedNibbles(const Bytes& p, std::size_t from, std::size_t count) {
  // The width picks the mask: 0F 0E 07 00 is 0xFE70, or 65136, which as a 16-bit signed value is
  // -400. Any count other than 4 is taken as 20 bits.
  return geometry::MathUtils::fromSigned(nibbles(p, from, count), count == 4 ? 0xFFFF : 0xFFFFF);
}

}  // namespace

Bytes GetPanTiltPositionCommand::getPayload() const {
  return inquiry(0x06, 0x12);
}
std::shared_ptr<const StateUpdate> GetPanTiltPositionCommand::parseReply(const ViscaReply& reply) const {
  const Bytes& p = checked(reply, 11, 13);
  // The length alone tells the layout, as three bytes are framing: 11 leaves 4 + 4 nibbles, 12
  // leaves 5 for pan and 4 for tilt, 13 leaves 5 + 5.
  std::size_t panNibbles = p.size() == 11 ? 4 : 5;
  std::size_t tiltNibbles = p.size() == 13 ? 5 : 4;
  return std::make_shared<PanTiltPosition>(signedNibbles(p, 2, panNibbles),
                                           signedNibbles(p, 2 + panNibbles, tiltNibbles));
}

Bytes GetZoomPositionCommand::getPayload() const {
  return inquiry(0x04, 0x47);
}
std::shared_ptr<const StateUpdate> GetZoomPositionCommand::parseReply(const ViscaReply& reply) const {
  return std::make_shared<ZoomPosition>(nibbles(checked(reply, 7), 2, 4));
}

Bytes GetFocusPositionCommand::getPayload() const {
  return inquiry(0x04, 0x48);
}
std::shared_ptr<const StateUpdate> GetFocusPositionCommand::parseReply(const ViscaReply& reply) const {
  return std::make_shared<FocusPosition>(nibbles(checked(reply, 7), 2, 4));
}

Bytes GetIrisCommand::getPayload() const {
  return inquiry(0x04, 0x4B);
}
std::shared_ptr<const StateUpdate> GetIrisCommand::parseReply(const ViscaReply& reply) const {
  // Reads the last two nibbles only, so 0F 0F 01 02 gives 0x12, or 18; the bytes at 2 and 3 are
  // ignored.
  return std::make_shared<IrisPosition>(nibbles(checked(reply, 7), 4, 2));
}

Bytes GetGainCommand::getPayload() const {
  return inquiry(0x04, 0x4C);
}
std::shared_ptr<const StateUpdate> GetGainCommand::parseReply(const ViscaReply& reply) const {
  return std::make_shared<GainValue>(nibbles(checked(reply, 7), 4, 2));
}

Bytes GetFocusModeCommand::getPayload() const {
  return inquiry(0x04, 0x38);
}
std::shared_ptr<const StateUpdate> GetFocusModeCommand::parseReply(const ViscaReply& reply) const {
  // Any byte other than 03 reads as not manual, including values such as 04; nothing is refused
  // here.
  return std::make_shared<FocusMode>(checked(reply, 4)[2] == 0x03);
}

Bytes GetWhiteBalanceModeCommand::getPayload() const {
  return inquiry(0x04, 0x35);
}
std::shared_ptr<const StateUpdate> GetWhiteBalanceModeCommand::parseReply(const ViscaReply& reply) const {
  // The byte is kept as a signed number, so 0x80 becomes -128.
  return std::make_shared<EncodedWhiteBalanceMode>(static_cast<std::int8_t>(checked(reply, 4)[2]));
}

Bytes GetAutoExposureModeCommand::getPayload() const {
  return inquiry(0x04, 0x39);
}
std::shared_ptr<const StateUpdate> GetAutoExposureModeCommand::parseReply(const ViscaReply& reply) const {
  const Bytes& p = checked(reply, 4);
  // Searches for the mode whose own byte matches, so the mapping stays in AutoExposureMode. A mode
  // missing from this list is refused even if it has a byte.
  for (auto mode : {AutoExposure::FULL_AUTO, AutoExposure::MANUAL, AutoExposure::SHUTTER_PRIORITY,
                    AutoExposure::IRIS_PRIORITY, AutoExposure::BRIGHT}) {
    if (AutoExposureMode(mode).viscaByte() == p[2]) return std::make_shared<AutoExposureMode>(mode);
  }
  throw std::invalid_argument("Invalid reply payload (byte index 2): " + ViscaCommand::payloadToString(p));
}

Bytes GetAutoIrisCommand::getPayload() const {
  return inquiry(0x05, 0x34);
}
std::shared_ptr<const StateUpdate> GetAutoIrisCommand::parseReply(const ViscaReply& reply) const {
  // Only 02 means automatic; every other byte becomes MANUAL.
  return std::make_shared<AutoExposureMode>(checked(reply, 4)[2] == 0x02 ? AutoExposure::FULL_AUTO
                                                                         : AutoExposure::MANUAL);
}

Bytes GetPanTiltCapabilityCommand::getPayload() const {
  return inquiry(0x06, 0x11);
}
std::shared_ptr<const StateUpdate> GetPanTiltCapabilityCommand::parseReply(const ViscaReply& reply) const {
  const Bytes& p = checked(reply, 5);
  // These are whole bytes, not nibbles: 18 17 gives 24 and 23. An FF among them is plain data,
  // since only the last byte is tested as the terminator.
  return std::make_shared<PanTiltCapability>(p[2], p[3]);
}

Bytes GetSystemInfoCommand::getPayload() const {
  return inquiry(0x00, 0x02);
}
std::shared_ptr<const StateUpdate> GetSystemInfoCommand::parseReply(const ViscaReply& reply) const {
  // Ten bytes is the least that puts p[8] before the closing FF; bytes beyond it are accepted and
  // ignored.
  const Bytes& p = checked(reply, 10, 255);
  // Each pair is high byte first: 12 34 gives 18 * 256 + 52 = 4660.
  return std::make_shared<ViscaInfo>(p[2] * 256 + p[3], p[4] * 256 + p[5], p[6] * 256 + p[7], p[8] & 0x0F);
}

}  // namespace tavo::ptz::visca
