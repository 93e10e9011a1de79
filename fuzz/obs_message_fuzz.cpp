// Any bytes as a message from OBS: it is refused, or its opcode, request status and Hello authentication read.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "switcher/obs/obs_websocket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto message = tavo::switcher::obs::readOBSMessage(text);
    (void)tavo::switcher::obs::computeAuthIfNeeded("password", message.d);
    (void)tavo::switcher::obs::readRequestStatus(message.d);
  } catch (const std::exception&) {
  }
  return 0;
}
