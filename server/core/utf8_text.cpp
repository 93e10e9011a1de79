/*
 * Decodes one UTF-8 sequence at a time, and builds both the repair and the validity check on that
 * decoder. The callers advance by the length it returns; the repair advances by the malformed
 * count when that length is 0.
 */
#include "core/utf8_text.h"

#include <cstdint>

namespace tavo::core {

// `at` must lie inside `bytes`, since the lead byte is read unchecked.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at, std::size_t* malformed) {
  auto lead = static_cast<std::uint8_t>(bytes[at]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t low = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, low = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, low = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, low = 0x10000;
  }
  // Keeps the payload bits of the lead: for C3 A9 the mask is 0x1F, giving 3, and the next byte
  // makes it 0xE9.
  std::uint32_t point = length == 0 ? 0 : lead & (0xFF >> (length + 1));
  std::size_t taken = 1;
  while (length != 0 && taken < length && at + taken < bytes.size()) {
    auto next = static_cast<std::uint8_t>(bytes[at + taken]);
    // The offending byte is not counted, so the caller examines it again as a possible lead.
    if ((next & 0xC0) != 0x80) break;
    point = (point << 6) | (next & 0x3F);
    ++taken;
  }
  bool valid =
      length != 0 && taken == length && point >= low && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
  if (valid) return length;
  // At least 1, which keeps the loop in toValidUtf8 moving.
  if (malformed) *malformed = taken;
  return 0;
}

std::string toValidUtf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t malformed = 0;
    if (auto length = utf8SequenceLength(bytes, i, &malformed)) {
      text.append(bytes.substr(i, length));
      i += length;
    } else {
      text += kReplacement;
      i += malformed;
    }
  }
  return text;
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    // Plain ASCII runs are the common case of names and bodies.
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    auto length = utf8SequenceLength(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace tavo::core
