#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "rest/system/network_configuration.h"

struct ifaddrs;

namespace tavo::rest {

// The machine's interfaces as getifaddrs lists them, with each MTU asked of the kernel. The server's one
// NetworkConfigurationService.
class OsNetworkConfigurationService : public NetworkConfigurationService {
 public:
  // NetworkConfigurationService
  NetworkConfigurationDto getNetworkConfiguration() const override;
};

// Turns a getifaddrs list into the sorted answer; `mtuOf` reads one interface's MTU (it throws NetworkError).
NetworkConfigurationDto networkConfigurationFrom(const ifaddrs* list,
                                                 const std::function<std::int32_t(const std::string&)>& mtuOf);

// Eight groups, lower-case hex without leading zeros, no "::" shortening; "%" and the zone when it is not empty.
std::string formatInet6Address(const std::array<std::uint8_t, 16>& address, const std::string& zone);
// "ac:de:48:00:11:22"; empty for no bytes or only zero bytes.
std::string formatMacAddress(std::span<const std::uint8_t> bytes);

}  // namespace tavo::rest
