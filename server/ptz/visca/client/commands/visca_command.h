#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::ptz::visca {

using Bytes = std::vector<std::uint8_t>;

// The VISCA payload types, each with the low byte of the header's type field (the high byte is 0x01).
enum class ViscaPayloadType { INQUIRY, COMMAND, REPLY };
std::uint8_t codeOf(ViscaPayloadType type);

// A text that is not a hexadecimal byte list.
class NumberFormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One VISCA message to a camera, sent once in one datagram: an 8-byte header (type, length, sequence number)
// and the message. The camera's client numbers it, sends it and waits for its completion, which the socket's
// receive thread sets through the client. Concrete commands and inquiries derive from the two kinds below.
class ViscaCommand {
 public:
  ViscaCommand() = default;
  ViscaCommand(const ViscaCommand&) = delete;
  ViscaCommand& operator=(const ViscaCommand&) = delete;
  virtual ~ViscaCommand() = default;

  // The kind and identity unless a command names its fields.
  virtual std::string toString() const;
  // The VISCA message, a new array each call.
  virtual Bytes getPayload() const = 0;
  virtual ViscaPayloadType getPayloadType() const = 0;
  // The class's simple name, as log lines name the kind of a command.
  virtual std::string kindName() const = 0;

  // Throws std::invalid_argument "Sequence number must be between 0 and 0xFFFFFFFF" outside 32 bits.
  Bytes buildPacket(std::int64_t sequenceNumber) const;

  // True once set, false when `timeoutMillis` passed first or the waiting thread was asked to stop (the
  // stop stays requested). Logs nothing.
  bool waitForCompletion(std::int64_t timeoutMillis);
  // The same up to a point on the monotonic clock.
  bool waitForCompletionUntil(std::chrono::steady_clock::time_point deadline);
  // Sets the completion; later calls change nothing.
  void complete();
  bool isCompleted() const;

  // A template of byte values into bytes; throws std::invalid_argument "Byte value must be between 0x00 and
  // 0xFF" for any value outside 0 to 255.
  static Bytes constructPacket(std::span<const int> values);
  // "81 09 04 47 FF": the first `count` bytes in upper-case hexadecimal; empty for a count below 1.
  static std::string payloadToString(std::span<const std::uint8_t> bytes, int count);
  static std::string payloadToString(std::span<const std::uint8_t> bytes) {
    return payloadToString(bytes, static_cast<int>(bytes.size()));
  }
  // The inverse: tokens split at single blanks, each a hexadecimal number whose low 8 bits are kept. Throws
  // NumberFormatError for an empty token (a leading blank, two blanks) or a token that is not hexadecimal.
  static Bytes payloadFromString(std::string_view text);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any completed_;
  bool completion_ = false;
};

// A command the camera acknowledges and then completes (or answers with an error).
class ViscaSimpleCommand : public ViscaCommand {
 public:
  ViscaPayloadType getPayloadType() const override { return ViscaPayloadType::COMMAND; }
};

class ViscaReply;
class StateUpdate;

// A question to the camera whose answer becomes a StateUpdate.
class ViscaInquiryCommand : public ViscaCommand {
 public:
  ViscaPayloadType getPayloadType() const override { return ViscaPayloadType::INQUIRY; }
  // Reads the whole answer (0x90 ... 0xFF); throws std::invalid_argument for one it cannot read.
  virtual std::shared_ptr<const StateUpdate> parseReply(const ViscaReply& reply) const = 0;
};

}  // namespace tavo::ptz::visca
