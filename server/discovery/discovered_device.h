#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tavo::discovery {

// A device found on the network, as it described itself; absent values are null in JSON.
struct DiscoveredDevice {
  std::string vendor;
  std::string deviceType;  // "camera", "controller" or "unknown"
  std::string ipAddress;
  std::optional<std::string> macAddress;
  std::optional<std::string> model;
  std::optional<std::string> serialNumber;
  std::optional<std::string> name;
  std::optional<std::string> softwareVersion;

  bool operator==(const DiscoveredDevice&) const = default;
};

nlohmann::ordered_json toJson(const DiscoveredDevice& device);

}  // namespace tavo::discovery
