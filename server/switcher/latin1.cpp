/*
 * Turns UTF-8 text into single-byte text and refuses input ids whose characters would break a
 * command line.
 */
#include "switcher/latin1.h"

#include <cstdint>
#include <stdexcept>

namespace tavo::switcher {

std::string toLatin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Each sequence gives one byte, whatever its length. For "ü", C3 BC, the length is 2 and the
    // code 0x03 << 6 | 0x3C = 0xFC, which fits; the three bytes of "€" become a single "?". A
    // stray continuation byte counts as length 1 and gives "?" too.
    std::size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    std::uint32_t code = length == 2 ? c & 0x1F : c & 0x0F;
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out += length == 2 && code <= 0xFF ? static_cast<char>(code) : '?';
    i += length;
  }
  return out;
}

void requireLineSafeId(const std::string& id, std::string_view separators, const std::string& what) {
  for (char c : id) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || separators.find(c) != std::string_view::npos) {
      throw std::invalid_argument(
          what + " must not hold control characters" +
          (separators.empty() ? std::string() : " or any of '" + std::string(separators) + "'"));
    }
  }
}

}  // namespace tavo::switcher
