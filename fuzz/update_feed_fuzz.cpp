// Any bytes as the update feed the launcher downloads: parsed into an offer or refused.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "launcher/update_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    (void)tavo::launcher::parseUpdateFeed(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
  }
  return 0;
}
