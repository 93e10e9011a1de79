#include "ptz/visca/client/commands/visca_command.h"

#include <cstdio>

#include "core/interruption.h"

namespace tavo::ptz::visca {

std::uint8_t codeOf(ViscaPayloadType type) {
  switch (type) {
    case ViscaPayloadType::INQUIRY:
      return 0x10;
    case ViscaPayloadType::COMMAND:
      return 0x00;
    case ViscaPayloadType::REPLY:
      return 0x11;
  }
  return 0x00;
}

std::string ViscaCommand::toString() const {
  char identity[32];
  std::snprintf(identity, sizeof identity, "@%zx", reinterpret_cast<std::uintptr_t>(this));
  return kindName() + identity;
}

Bytes ViscaCommand::buildPacket(std::int64_t sequenceNumber) const {
  if (sequenceNumber < 0 || sequenceNumber > 0xFFFFFFFFLL) {
    throw std::invalid_argument("Sequence number must be between 0 and 0xFFFFFFFF");
  }
  auto type = getPayloadType();
  Bytes payload = getPayload();
  Bytes packet;
  packet.reserve(8 + payload.size());
  packet.push_back(0x01);
  packet.push_back(codeOf(type));
  packet.push_back(0x00);
  packet.push_back(static_cast<std::uint8_t>(payload.size()));
  for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(static_cast<std::uint8_t>(sequenceNumber >> shift));
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

bool ViscaCommand::waitForCompletion(std::int64_t timeoutMillis) {
  return waitForCompletionUntil(core::deadlineAfter(std::chrono::milliseconds(timeoutMillis)));
}

bool ViscaCommand::waitForCompletionUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  try {
    return core::waitUntilInterruptible(completed_, lock, deadline, [this] { return completion_; });
  } catch (const core::InterruptedError&) {
    return false;  // the stop stays requested on the thread
  }
}

void ViscaCommand::complete() {
  std::lock_guard lock(mutex_);
  completion_ = true;
  completed_.notify_all();
}

bool ViscaCommand::isCompleted() const {
  std::lock_guard lock(mutex_);
  return completion_;
}

Bytes ViscaCommand::constructPacket(std::span<const int> values) {
  Bytes bytes;
  bytes.reserve(values.size());
  for (int value : values) {
    if (value < 0 || value > 0xFF) throw std::invalid_argument("Byte value must be between 0x00 and 0xFF");
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::string ViscaCommand::payloadToString(std::span<const std::uint8_t> bytes, int count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  auto n = std::min<std::size_t>(count < 0 ? 0 : static_cast<std::size_t>(count), bytes.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

Bytes ViscaCommand::payloadFromString(std::string_view text) {
  Bytes bytes;
  if (text.empty()) return bytes;
  // Trailing blanks make no tokens; any other empty token is an error.
  auto end = text.find_last_not_of(' ');
  if (end == std::string_view::npos) return bytes;
  text = text.substr(0, end + 1);
  std::size_t start = 0;
  while (start <= text.size()) {
    auto blank = text.find(' ', start);
    auto token = text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
    std::string_view digits = token;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty()) throw NumberFormatError("For input string: \"" + std::string(token) + "\"");
    std::uint64_t value = 0;
    for (char c : digits) {
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0 || value > 0xFFFFFFFULL) {
        throw NumberFormatError("For input string: \"" + std::string(token) + "\"");
      }
      value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0x7FFFFFFFULL + (negative ? 1 : 0)) {
      throw NumberFormatError("For input string: \"" + std::string(token) + "\"");
    }
    auto signedValue = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    bytes.push_back(static_cast<std::uint8_t>(signedValue & 0xFF));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return bytes;
}

}  // namespace tavo::ptz::visca
