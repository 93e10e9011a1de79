/*
 * Names the kinds of change notification and builds them, refusing a COMPONENTS_UPDATED that comes
 * without a device id.
 */
#include "devices/gui_update.h"

#include <stdexcept>

namespace tavo::devices {

std::string_view guiUpdateTypeName(GUIUpdateType type) {
  switch (type) {
    case GUIUpdateType::DEVICES_UPDATED:
      return "DEVICES_UPDATED";
    case GUIUpdateType::COMPONENTS_UPDATED:
      return "COMPONENTS_UPDATED";
  }
  // Reached only by a value outside the enumerators; with no default label, compilers can warn
  // when a new type lacks its case.
  throw std::invalid_argument("Unknown change notification type");
}

GUIUpdate GUIUpdate::of(GUIUpdateType type) {
  if (type == GUIUpdateType::COMPONENTS_UPDATED) {
    throw std::invalid_argument("COMPONENTS_UPDATED requires a device id");
  }
  return GUIUpdate{type, std::nullopt, std::nullopt};
}

GUIUpdate GUIUpdate::forDevice(GUIUpdateType type, std::int64_t deviceId) {
  return GUIUpdate{type, deviceId, std::nullopt};
}

}  // namespace tavo::devices
