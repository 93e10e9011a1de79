// Any application.properties: what is read writes out and reads back as the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto entries = tavo::core::parseProperties(text);
    if (tavo::core::parseProperties(tavo::core::formatProperties(entries)) != entries) std::abort();
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
