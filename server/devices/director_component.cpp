#include "devices/director_component.h"

namespace tavo::devices {

std::string toString(PresetMoveResponse response) {
  switch (response) {
    case PresetMoveResponse::SUCCESSFUL:
      return "SUCCESSFUL";
    case PresetMoveResponse::NO_ACTIVE_PRESET:
      return "NO_ACTIVE_PRESET";
    case PresetMoveResponse::NO_PTZ_CONTROLLER:
      return "NO_PTZ_CONTROLLER";
    case PresetMoveResponse::NO_AVAILABLE_PRESETS:
      return "NO_AVAILABLE_PRESETS";
  }
  return "UNKNOWN";
}

}  // namespace tavo::devices
