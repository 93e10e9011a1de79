// Any bytes as a Sony camera's CGI answer: the position and system readers refuse them or give a record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ptz/sony/sony_cgi_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view response(reinterpret_cast<const char*>(data), size);
  using namespace tavo::ptz::sony;
  try {
    (void)SonyPTZFInfo::fromResponse(response);
  } catch (const SonyCGIParseError&) {
  }
  try {
    (void)SonySystemInfo::fromResponse(response);
  } catch (const SonyCGIParseError&) {
  }
  return 0;
}
