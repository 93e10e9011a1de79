#include "live/gui_update.h"

#include <stdexcept>

#include "core/value_hash.h"

namespace tavo::live {

std::string_view guiUpdateTypeName(GUIUpdateType type) {
  auto name = core::enumName(type, {});
  if (name.empty()) throw std::invalid_argument("Unknown change notification type");
  return name;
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

}  // namespace tavo::live
