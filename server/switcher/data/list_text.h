#pragma once

#include <string>
#include <type_traits>
#include <vector>

namespace tavo::switcher {

// A list as log lines and text forms show it: "[1, 2]", items by their own text form.
template <typename T>
std::string listText(const std::vector<T>& items) {
  std::string text = "[";
  for (const auto& item : items) {
    if (text.size() > 1) text += ", ";
    if constexpr (std::is_arithmetic_v<T>) {
      text += std::to_string(item);
    } else if constexpr (std::is_convertible_v<const T&, std::string>) {
      text += item;
    } else {
      text += item.toString();
    }
  }
  return text + "]";
}

}  // namespace tavo::switcher
