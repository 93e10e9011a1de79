// Any datagram as a reply to the Sony network enquiry: a device or nothing.
#include <cstddef>
#include <cstdint>

#include "discovery/sony_device_discoverer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tavo::discovery::SonyDeviceDiscoverer::parseResponse(data, size, "127.0.0.1");
  return 0;
}
