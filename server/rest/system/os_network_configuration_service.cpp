#include "rest/system/os_network_configuration_service.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace tavo::rest {
namespace {

NetworkError systemError(const std::string& what) {
  return NetworkError(errno, std::generic_category(), what);
}

std::string formatInet4(const sockaddr* address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof(text));
  return text;
}

std::string zoneOf(std::uint32_t scope) {
  if (scope == 0) return {};
  char name[IF_NAMESIZE] = {};
  if (::if_indextoname(scope, name)) return name;
  return std::to_string(scope);
}

std::int16_t prefixLengthOf(const sockaddr* mask) {
  if (!mask) return 0;
  std::span<const std::uint8_t> bytes;
  if (mask->sa_family == AF_INET) {
    bytes = {reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr), 4};
  } else if (mask->sa_family == AF_INET6) {
    bytes = {reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr), 16};
  }
  int bits = 0;
  for (auto byte : bytes) bits += std::popcount(byte);
  return static_cast<std::int16_t>(bits);
}

NetworkAddressDto addressOf(const ifaddrs& entry) {
  NetworkAddressDto address;
  address.prefixLength = prefixLengthOf(entry.ifa_netmask);
  if (entry.ifa_addr->sa_family == AF_INET) {
    address.ipAddress = formatInet4(entry.ifa_addr);
    address.addressFamily = "IPv4";
    if ((entry.ifa_flags & IFF_BROADCAST) && entry.ifa_broadaddr && entry.ifa_broadaddr->sa_family == AF_INET) {
      address.broadcastAddress = formatInet4(entry.ifa_broadaddr);
    }
  } else {
    const auto* inet6 = reinterpret_cast<const sockaddr_in6*>(entry.ifa_addr);
    std::array<std::uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &inet6->sin6_addr, bytes.size());
    address.ipAddress = formatInet6Address(bytes, zoneOf(inet6->sin6_scope_id));
    address.addressFamily = "IPv6";
  }
  return address;
}

std::int32_t kernelMtu(const std::string& name) {
  int descriptor = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) throw systemError("cannot open a socket to read interface properties");
  ifreq request{};
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  int result = ::ioctl(descriptor, SIOCGIFMTU, &request);
  auto error = systemError("cannot read the MTU of " + name);
  ::close(descriptor);
  if (result != 0) throw error;
  return request.ifr_mtu;
}

}  // namespace

std::string formatInet6Address(const std::array<std::uint8_t, 16>& address, const std::string& zone) {
  std::string text;
  for (int group = 0; group < 8; ++group) {
    unsigned value = (address[group * 2] << 8) | address[group * 2 + 1];
    if (group > 0) text += ':';
    text += fmt::format("{:x}", value);
  }
  if (!zone.empty()) text += "%" + zone;
  return text;
}

std::string formatMacAddress(std::span<const std::uint8_t> bytes) {
  if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; })) return {};
  std::string text;
  for (auto byte : bytes) text += fmt::format("{}{:02x}", text.empty() ? "" : ":", byte);
  return text;
}

NetworkConfigurationDto networkConfigurationFrom(const ifaddrs* list,
                                                 const std::function<std::int32_t(const std::string&)>& mtuOf) {
  std::map<std::string, NetworkInterfaceDto> byName;  // ordered by name, as the answer wants
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name) continue;
    std::string name = entry->ifa_name;
    auto [found, added] = byName.try_emplace(name);
    auto& dto = found->second;
    if (added) {
      dto.name = name;
      dto.displayName = name;  // Linux has no separate display name
      // An alias ("eth0:1") is a sub-interface of its parent.
      dto.isVirtual = name.find(':') != std::string::npos;
    }
    dto.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
    dto.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    if (!entry->ifa_addr) continue;
    auto family = entry->ifa_addr->sa_family;
    if (family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      auto mac = formatMacAddress({link->sll_addr, std::min<std::size_t>(link->sll_halen, sizeof(link->sll_addr))});
      if (!mac.empty()) dto.macAddress = mac;
    } else if (family == AF_INET || family == AF_INET6) {
      dto.addresses.push_back(addressOf(*entry));
    }
  }
  NetworkConfigurationDto configuration;
  for (auto& [name, dto] : byName) {
    dto.mtu = mtuOf(name);
    std::sort(dto.addresses.begin(), dto.addresses.end(),
              [](const auto& a, const auto& b) { return a.ipAddress < b.ipAddress; });
    configuration.interfaces.push_back(std::move(dto));
  }
  return configuration;
}

NetworkConfigurationDto OsNetworkConfigurationService::getNetworkConfiguration() const {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) throw systemError("cannot list the network interfaces");
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owned(list, &::freeifaddrs);
  return networkConfigurationFrom(list, kernelMtu);
}

}  // namespace tavo::rest
