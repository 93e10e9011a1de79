/*
 * Gives the direction and connection enums their text from the EnumNames tables in the header,
 * with "UNKNOWN" passed as the fallback name.
 */
#include "ptz/ptz_enums.h"

namespace tavo::ptz {

std::string toString(ConnectionState value) {
  return std::string(core::enumName(value, "UNKNOWN"));
}

std::string toString(PanDirection value) {
  return std::string(core::enumName(value, "UNKNOWN"));
}

std::string toString(TiltDirection value) {
  return std::string(core::enumName(value, "UNKNOWN"));
}

std::string toString(ZoomDirection value) {
  return std::string(core::enumName(value, "UNKNOWN"));
}

}  // namespace tavo::ptz
