#include "live/gui_update.h"

#include <stdexcept>

#include "core/value_hash.h"

namespace tavo::devices {

std::string_view guiUpdateTypeName(GUIUpdateType type) {
  switch (type) {
    case GUIUpdateType::ERROR:
      return "ERROR";
    case GUIUpdateType::DEVICES_UPDATED:
      return "DEVICES_UPDATED";
    case GUIUpdateType::PERSONS_UPDATED:
      return "PERSONS_UPDATED";
    case GUIUpdateType::COMPONENTS_UPDATED:
      return "COMPONENTS_UPDATED";
    case GUIUpdateType::PROJECT_UPDATED:
      return "PROJECT_UPDATED";
    case GUIUpdateType::SWITCHER_STATE_UPDATED:
      return "SWITCHER_STATE_UPDATED";
    case GUIUpdateType::SWITCHER_CONFIG_UPDATED:
      return "SWITCHER_CONFIG_UPDATED";
    case GUIUpdateType::ACTIVE_PRESET_UPDATED:
      return "ACTIVE_PRESET_UPDATED";
    case GUIUpdateType::AUTO_CUT_UPDATED:
      return "AUTO_CUT_UPDATED";
    case GUIUpdateType::AUTO_CUT_SPEAKER_OVERRIDE_UPDATED:
      return "AUTO_CUT_SPEAKER_OVERRIDE_UPDATED";
    case GUIUpdateType::QUICK_EDIT_PROTECTION_STARTED:
      return "QUICK_EDIT_PROTECTION_STARTED";
    case GUIUpdateType::QUICK_EDIT_PROTECTION_ENDED:
      return "QUICK_EDIT_PROTECTION_ENDED";
  }
  throw std::invalid_argument("Unknown change notification type");
}

bool requiresSourceId(GUIUpdateType type) {
  return type == GUIUpdateType::COMPONENTS_UPDATED || type == GUIUpdateType::QUICK_EDIT_PROTECTION_STARTED ||
         type == GUIUpdateType::QUICK_EDIT_PROTECTION_ENDED;
}

bool requiresMessage(GUIUpdateType type) {
  return type == GUIUpdateType::ERROR;
}

GUIUpdate GUIUpdate::of(GUIUpdateType type) {
  // One text per check, whatever the type.
  if (requiresSourceId(type)) throw std::invalid_argument("Source id must be set for COMPONENTS_UPDATED");
  if (requiresMessage(type)) throw std::invalid_argument("Message must be set for NewMessage");
  return GUIUpdate{type, std::nullopt, std::nullopt};
}

GUIUpdate GUIUpdate::withMessage(GUIUpdateType type, std::string message) {
  return GUIUpdate{type, std::nullopt, std::move(message)};
}

GUIUpdate GUIUpdate::forDevice(GUIUpdateType type, std::int64_t deviceId) {
  return GUIUpdate{type, deviceId, std::nullopt};
}

std::int32_t GUIUpdate::hashCode() const {
  return core::hashCombine(core::hashOf(type), core::hashLong(deviceIdOrZero()));
}

}  // namespace tavo::devices
