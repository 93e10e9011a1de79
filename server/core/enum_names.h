#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tavo::core {

// An enumeration's constants with their names, specialised next to the enumeration: kTypeName (the type as
// messages name it) and kValues, an array of {constant, name} pairs in ordinal order. One table gives the text
// form, the stored and JSON names and the lookup by name, so no switch per direction can fall out of step.
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  EnumNames<E>::kValues;
};

// The constant's name; `fallback` for a value the table does not list (a cast from a bad number).
template <NamedEnum E>
constexpr std::string_view enumName(E value, std::string_view fallback = "?") {
  for (const auto& [constant, name] : EnumNames<E>::kValues) {
    if (constant == value) return name;
  }
  return fallback;
}

// The constant whose name is exactly `name` (no case folding, no trimming), else none.
template <NamedEnum E>
constexpr std::optional<E> enumFromName(std::string_view name) {
  for (const auto& [constant, constantName] : EnumNames<E>::kValues) {
    if (constantName == name) return constant;
  }
  return std::nullopt;
}

// True when the table lists the constants 0, 1, 2 ... in order; checked with static_assert beside the tables
// whose order is the ordinal.
template <NamedEnum E>
constexpr bool namesInOrdinalOrder() {
  std::size_t ordinal = 0;
  for (const auto& entry : EnumNames<E>::kValues) {
    if (static_cast<std::size_t>(entry.first) != ordinal++) return false;
  }
  return true;
}

}  // namespace tavo::core
