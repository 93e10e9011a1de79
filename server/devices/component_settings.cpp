#include "devices/component_settings.h"

#include "core/value_hash.h"

namespace tavo::devices {

std::int32_t textHashCode(std::string_view text) {
  return core::hashText(text);
}

}  // namespace tavo::devices
