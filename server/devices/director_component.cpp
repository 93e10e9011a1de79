/*
 * Turns the outcome of a preset move into text, with "UNKNOWN" as the fallback.
 */
#include "devices/director_component.h"

namespace tavo::devices {

std::string toString(PresetMoveResponse response) {
  return std::string(core::enumName(response, "UNKNOWN"));
}

}  // namespace tavo::devices
