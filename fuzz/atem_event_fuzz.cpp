// Any line as the ATEM companion's output: it is an event or none, and an event has a text form.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "switcher/atem/events/atem_event.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  try {
    if (auto event = tavo::switcher::atem::parseEvent(line)) (void)tavo::switcher::atem::toString(*event);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
