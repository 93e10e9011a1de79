#include "rest/system/network_configuration.h"

#include <nlohmann/json.hpp>

namespace tavo::rest {
namespace {
template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
}  // namespace

void to_json(nlohmann::ordered_json& json, const NetworkAddressDto& address) {
  json = nlohmann::ordered_json::object();
  json["ipAddress"] = address.ipAddress;
  json["prefixLength"] = address.prefixLength;
  json["broadcastAddress"] = orNull(address.broadcastAddress);
  json["addressFamily"] = address.addressFamily;
}

void to_json(nlohmann::ordered_json& json, const NetworkInterfaceDto& networkInterface) {
  json = nlohmann::ordered_json::object();
  json["name"] = networkInterface.name;
  json["displayName"] = orNull(networkInterface.displayName);
  json["up"] = networkInterface.up;
  json["loopback"] = networkInterface.loopback;
  json["virtual"] = networkInterface.isVirtual;
  json["mtu"] = networkInterface.mtu;
  json["macAddress"] = orNull(networkInterface.macAddress);
  json["addresses"] = networkInterface.addresses;
}

void to_json(nlohmann::ordered_json& json, const NetworkConfigurationDto& configuration) {
  json = nlohmann::ordered_json::object();
  json["interfaces"] = configuration.interfaces;
}

}  // namespace tavo::rest
