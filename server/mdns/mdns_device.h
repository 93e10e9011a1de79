#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>

namespace tavo::mdns {

// An MJPEG source that announces itself: the full URL of its stream.
struct RawMjpegDevice {
  std::string path;

  static constexpr const char* kType = "rawMjpeg";
  bool operator==(const RawMjpegDevice&) const = default;
};

// A Canon PTZ camera that announces itself, with its TXT "model" and "ser".
struct CanonPtzDevice {
  std::string ip;
  std::optional<std::string> model;
  std::optional<std::string> serialNumber;

  static constexpr const char* kType = "canonPtz";
  bool operator==(const CanonPtzDevice&) const = default;
};

// A device found by mDNS; its JSON carries "type" first, then the components, absent ones as null.
using MDNSDevice = std::variant<RawMjpegDevice, CanonPtzDevice>;

std::string getType(const MDNSDevice& device);
nlohmann::ordered_json toJson(const MDNSDevice& device);
// Throws std::invalid_argument for an unknown "type" or a missing component.
MDNSDevice mdnsDeviceFromJson(const nlohmann::json& json);

}  // namespace tavo::mdns
