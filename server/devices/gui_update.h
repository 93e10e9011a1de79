#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::devices {

// What a change notification to the browser says changed.
enum class GUIUpdateType {
  DEVICES_UPDATED,     // the set of devices changed
  COMPONENTS_UPDATED,  // a device's components, their state or its stored settings changed; carries the device id
};

std::string_view guiUpdateTypeName(GUIUpdateType type);

// One change notification to the browser. Build it with of() or forDevice(), which check that the type gets the
// device id it needs.
struct GUIUpdate {
  GUIUpdateType type = GUIUpdateType::DEVICES_UPDATED;
  std::optional<std::int64_t> deviceId;
  std::optional<std::string> message;

  // A notification without device id; throws std::invalid_argument for a type that needs one.
  static GUIUpdate of(GUIUpdateType type);
  static GUIUpdate forDevice(GUIUpdateType type, std::int64_t deviceId);

  bool operator==(const GUIUpdate&) const = default;
};

}  // namespace tavo::devices
