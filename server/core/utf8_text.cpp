#include "core/utf8_text.h"

#include <cstdint>

namespace tavo::core {

std::string toValidUtf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      text += static_cast<char>(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t low = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, low = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, low = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, low = 0x10000;
    }
    std::uint32_t point = length == 0 ? 0 : lead & (0xFF >> (length + 1));
    std::size_t taken = 1;
    while (length != 0 && taken < length && i + taken < bytes.size()) {
      auto next = static_cast<std::uint8_t>(bytes[i + taken]);
      if ((next & 0xC0) != 0x80) break;
      point = (point << 6) | (next & 0x3F);
      ++taken;
    }
    bool valid = length != 0 && taken == length && point >= low && point <= 0x10FFFF &&
                 !(point >= 0xD800 && point <= 0xDFFF);
    if (valid) {
      text.append(bytes.substr(i, length));
    } else {
      text += kReplacement;
    }
    i += taken;
  }
  return text;
}

}  // namespace tavo::core
