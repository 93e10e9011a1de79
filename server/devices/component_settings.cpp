#include "devices/component_settings.h"

namespace tavo::devices {

std::int32_t textHashCode(std::string_view text) {
  std::uint32_t hash = 0;
  for (unsigned char c : text) hash = 31 * hash + c;
  return static_cast<std::int32_t>(hash);
}

}  // namespace tavo::devices
