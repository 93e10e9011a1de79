/*
 * Converts a device variant to ordered JSON and back. Writing branches on the alternative held and
 * reading on the "type" text, both with the kType constants, so a new alternative needs a branch
 * in each direction.
 */
#include "mdns/mdns_device.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tavo::mdns {
namespace {

nlohmann::ordered_json optionalText(const std::optional<std::string>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// A missing key and a null both give nullopt; a value that is no string throws a JSON exception,
// which mdnsDeviceFromJson translates.
std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
  if (!json.contains(key) || json[key].is_null()) return std::nullopt;
  return json[key].get<std::string>();
}

}  // namespace

std::string getType(const MDNSDevice& device) {
  return std::visit([](const auto& d) { return std::string(std::decay_t<decltype(d)>::kType); }, device);
}

nlohmann::ordered_json toJson(const MDNSDevice& device) {
  nlohmann::ordered_json json;
  json["type"] = getType(device);
  if (const auto* mjpeg = std::get_if<RawMjpegDevice>(&device)) {
    json["path"] = mjpeg->path;
  } else {
    // With a third alternative in the variant this get would throw std::bad_variant_access.
    const auto& ptz = std::get<CanonPtzDevice>(device);
    json["ip"] = ptz.ip;
    json["model"] = optionalText(ptz.model);
    json["serialNumber"] = optionalText(ptz.serialNumber);
  }
  return json;
}

MDNSDevice mdnsDeviceFromJson(const nlohmann::json& json) {
  try {
    auto type = json.at("type").get<std::string>();
    if (type == RawMjpegDevice::kType) return RawMjpegDevice{json.at("path").get<std::string>()};
    if (type == CanonPtzDevice::kType) {
      return CanonPtzDevice{json.at("ip").get<std::string>(), optionalText(json, "model"),
                            optionalText(json, "serialNumber")};
    }
    // This passes the catch below untouched, since it is no JSON exception.
    throw std::invalid_argument("Unknown mDNS device type: " + type);
  } catch (const nlohmann::json::exception& e) {
    throw std::invalid_argument(std::string("Invalid mDNS device: ") + e.what());
  }
}

}  // namespace tavo::mdns
