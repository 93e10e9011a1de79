// Any WWW-Authenticate value a camera may send.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/auth_challenge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavo::net::parseAuthChallenges(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
