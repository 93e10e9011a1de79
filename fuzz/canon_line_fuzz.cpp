// Any bytes as lines of a Canon camera's information stream: each line is a pair or nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ptz/canon/canon_stream_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    auto end = text.find('\n');
    (void)tavo::ptz::canon::CanonStreamReader::parseLine(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}
