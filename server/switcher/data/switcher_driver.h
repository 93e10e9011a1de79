#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "core/enum_names.h"

namespace tavo::switcher {

// The kinds of vision mixer the server can drive, in ordinal order: the one kind enumeration of the server. A
// project stores its kind under the constant's name (db::SwitcherType is this type), so the names must not change.
enum class SwitcherDriver { ATEM, SIMULATOR, ROSS_TALK, V_MIX, ROLAND_V160, OBS };

}  // namespace tavo::switcher

template <>
struct tavo::core::EnumNames<tavo::switcher::SwitcherDriver> {
  using E = tavo::switcher::SwitcherDriver;
  // As stored projects and their errors name the kind.
  static constexpr std::string_view kTypeName = "SwitcherType";
  static constexpr std::array kValues{std::pair{E::ATEM, std::string_view("ATEM")},
                                      std::pair{E::SIMULATOR, std::string_view("SIMULATOR")},
                                      std::pair{E::ROSS_TALK, std::string_view("ROSS_TALK")},
                                      std::pair{E::V_MIX, std::string_view("V_MIX")},
                                      std::pair{E::ROLAND_V160, std::string_view("ROLAND_V160")},
                                      std::pair{E::OBS, std::string_view("OBS")}};
};
static_assert(tavo::core::namesInOrdinalOrder<tavo::switcher::SwitcherDriver>());

namespace tavo::switcher {

// All kinds in ordinal order.
inline constexpr auto kSwitcherDrivers = [] {
  std::array<SwitcherDriver, core::EnumNames<SwitcherDriver>::kValues.size()> drivers{};
  for (std::size_t i = 0; i < drivers.size(); ++i) drivers[i] = core::EnumNames<SwitcherDriver>::kValues[i].first;
  return drivers;
}();

// The constant's name, "V_MIX".
std::string_view toString(SwitcherDriver driver);

// The kind a text names by its constant name or a common alias ("bm", "carbonite", "v-mix"), trimmed and without
// regard to case; none for a missing text or one that names no kind.
std::optional<SwitcherDriver> switcherDriverFromString(std::optional<std::string_view> text);

}  // namespace tavo::switcher
