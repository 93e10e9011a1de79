// Any datagram as an mDNS packet: a message or a format error; what reads back writes and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mdns/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavo::mdns::DnsMessage message;
  try {
    message = tavo::mdns::parseDnsMessage(std::span<const std::uint8_t>(data, size));
  } catch (const tavo::mdns::DnsFormatError&) {
    return 0;
  }
  std::vector<std::uint8_t> written;
  try {
    written = tavo::mdns::encodeDnsMessage(message);
  } catch (const tavo::mdns::DnsFormatError&) {
    return 0;  // a record whose data kept its raw form over a limit
  }
  if (!(tavo::mdns::parseDnsMessage(written) == message)) std::abort();
  return 0;
}
