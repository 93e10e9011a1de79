#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tavo::rest {

// One address of a network interface as the system resource reports it.
struct NetworkAddressDto {
  std::string ipAddress;  // dotted IPv4, or eight full IPv6 groups in lower-case hex with "%zone" when scoped
  std::int16_t prefixLength = 0;
  std::optional<std::string> broadcastAddress;  // IPv4 only
  std::string addressFamily;                    // "IPv4" or "IPv6"

  bool operator==(const NetworkAddressDto&) const = default;
};

// One network interface of the machine.
struct NetworkInterfaceDto {
  std::string name;
  std::optional<std::string> displayName;
  bool up = false;
  bool loopback = false;
  bool isVirtual = false;  // a sub-interface (alias) of another; JSON key "virtual"
  std::int32_t mtu = 0;
  std::optional<std::string> macAddress;     // "ac:de:48:00:11:22"; absent when there is none or it is all zero
  std::vector<NetworkAddressDto> addresses;  // sorted by ipAddress

  bool operator==(const NetworkInterfaceDto&) const = default;
};

// Every interface of the machine, sorted by name.
struct NetworkConfigurationDto {
  std::vector<NetworkInterfaceDto> interfaces;

  bool operator==(const NetworkConfigurationDto&) const = default;
};

void to_json(nlohmann::ordered_json& json, const NetworkAddressDto& address);
void to_json(nlohmann::ordered_json& json, const NetworkInterfaceDto& networkInterface);
void to_json(nlohmann::ordered_json& json, const NetworkConfigurationDto& configuration);

// The operating system refused to list the interfaces or one of their properties.
class NetworkError : public std::system_error {
 public:
  using std::system_error::system_error;
};

// Reads the machine's network interfaces for the system resource. One instance, created by the composition root.
class NetworkConfigurationService {
 public:
  virtual ~NetworkConfigurationService() = default;
  // Throws NetworkError when an interface or one of its properties cannot be read.
  virtual NetworkConfigurationDto getNetworkConfiguration() const = 0;
};

}  // namespace tavo::rest
