/*
 * Turns a discovered device into JSON with a fixed key order and every key present, writing null
 * where an optional value is absent.
 */
#include "discovery/discovered_device.h"

#include <nlohmann/json.hpp>

namespace tavo::discovery {
namespace {

// Both branches name the JSON type because a conditional expression needs a common type for a
// string and nullptr.
nlohmann::ordered_json orNull(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json toJson(const DiscoveredDevice& device) {
  // The ordered type keeps the keys as listed here, so the dumped text can be compared literally.
  return nlohmann::ordered_json{{"vendor", device.vendor},
                              {"deviceType", device.deviceType},
                              {"ipAddress", device.ipAddress},
                              {"macAddress", orNull(device.macAddress)},
                              {"model", orNull(device.model)},
                              {"serialNumber", orNull(device.serialNumber)},
                              {"name", orNull(device.name)},
                              {"softwareVersion", orNull(device.softwareVersion)}};
}

}  // namespace tavo::discovery
