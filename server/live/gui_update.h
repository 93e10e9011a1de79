#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"

namespace tavo::live {

// What a change notification to the browser says changed; the browser decides from it what to reload.
enum class GUIUpdateType {
  ERROR,                              // show `message` to the user as an error
  DEVICES_UPDATED,                    // the set of devices changed
  PERSONS_UPDATED,                    // face identities and persons changed
  COMPONENTS_UPDATED,                 // a device's components, their state or its stored settings changed
  PROJECT_UPDATED,                    // the active project or its presets changed
  SWITCHER_STATE_UPDATED,             // the switcher's connection, inputs, programme or preview changed
  SWITCHER_CONFIG_UPDATED,            // the switcher's kind or properties changed
  ACTIVE_PRESET_UPDATED,              // the devices' active presets changed
  AUTO_CUT_UPDATED,                   // automatic cutting's state or settings changed
  AUTO_CUT_SPEAKER_OVERRIDE_UPDATED,  // the dominant-speaker override changed
  QUICK_EDIT_PROTECTION_STARTED,      // the device is protected for quick editing; `message` holds its name
  QUICK_EDIT_PROTECTION_ENDED,        // that protection ended; `message` holds the device's name
};

std::string_view guiUpdateTypeName(GUIUpdateType type);
// Whether a notification of this type must name a device, and whether it must carry a message.
bool requiresSourceId(GUIUpdateType type);
bool requiresMessage(GUIUpdateType type);

// One change notification to the browser. Build it with of(), withMessage() or forDevice(); only of() checks that
// the type gets what it needs. A quick-edit notification is built with forDevice() and then given its message.
struct GUIUpdate {
  GUIUpdateType type = GUIUpdateType::DEVICES_UPDATED;
  std::optional<std::int64_t> deviceId;
  std::optional<std::string> message;

  // A notification without device id and message; throws std::invalid_argument for a type that needs either.
  static GUIUpdate of(GUIUpdateType type);
  static GUIUpdate withMessage(GUIUpdateType type, std::string message);
  static GUIUpdate forDevice(GUIUpdateType type, std::int64_t deviceId);

  // The device id as the wire carries it: 0 when the notification names no device.
  std::int64_t deviceIdOrZero() const { return deviceId.value_or(0); }
  // Type and device id only: the browser reloads the same thing whatever the message says.
  bool operator==(const GUIUpdate& other) const {
    return type == other.type && deviceIdOrZero() == other.deviceIdOrZero();
  }
  std::int32_t hashCode() const;
};

}  // namespace tavo::live

template <>
struct tavo::core::EnumNames<tavo::live::GUIUpdateType> {
  using E = tavo::live::GUIUpdateType;
  static constexpr std::string_view kTypeName = "GUIUpdateType";
  static constexpr std::array kValues{
      std::pair{E::ERROR, std::string_view("ERROR")},
      std::pair{E::DEVICES_UPDATED, std::string_view("DEVICES_UPDATED")},
      std::pair{E::PERSONS_UPDATED, std::string_view("PERSONS_UPDATED")},
      std::pair{E::COMPONENTS_UPDATED, std::string_view("COMPONENTS_UPDATED")},
      std::pair{E::PROJECT_UPDATED, std::string_view("PROJECT_UPDATED")},
      std::pair{E::SWITCHER_STATE_UPDATED, std::string_view("SWITCHER_STATE_UPDATED")},
      std::pair{E::SWITCHER_CONFIG_UPDATED, std::string_view("SWITCHER_CONFIG_UPDATED")},
      std::pair{E::ACTIVE_PRESET_UPDATED, std::string_view("ACTIVE_PRESET_UPDATED")},
      std::pair{E::AUTO_CUT_UPDATED, std::string_view("AUTO_CUT_UPDATED")},
      std::pair{E::AUTO_CUT_SPEAKER_OVERRIDE_UPDATED, std::string_view("AUTO_CUT_SPEAKER_OVERRIDE_UPDATED")},
      std::pair{E::QUICK_EDIT_PROTECTION_STARTED, std::string_view("QUICK_EDIT_PROTECTION_STARTED")},
      std::pair{E::QUICK_EDIT_PROTECTION_ENDED, std::string_view("QUICK_EDIT_PROTECTION_ENDED")}};
};
