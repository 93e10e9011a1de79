#pragma once

#include <string>
#include <string_view>

namespace tavo::core {

// Small text helpers for configured values.
struct StringUtils {
  // Strips one pair of matching single or double quotes around the whole text; anything else comes back as is.
  static std::string unquote(std::string_view text);
};

}  // namespace tavo::core
