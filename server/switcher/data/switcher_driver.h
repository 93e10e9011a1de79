#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tavo::switcher {

// The kinds of vision mixer the server can drive, in ordinal order. A project stores its kind under the same
// constant name, so the names must not change.
enum class SwitcherDriver { ATEM, SIMULATOR, ROSS_TALK, V_MIX, ROLAND_V160, OBS };

inline constexpr std::array<SwitcherDriver, 6> kSwitcherDrivers = {
    SwitcherDriver::ATEM,  SwitcherDriver::SIMULATOR,   SwitcherDriver::ROSS_TALK,
    SwitcherDriver::V_MIX, SwitcherDriver::ROLAND_V160, SwitcherDriver::OBS};

// The constant's name, "V_MIX".
std::string_view toString(SwitcherDriver driver);

// The kind a text names by its constant name or a common alias ("bm", "carbonite", "v-mix"), trimmed and without
// regard to case; none for a missing text or one that names no kind.
std::optional<SwitcherDriver> switcherDriverFromString(std::optional<std::string_view> text);

}  // namespace tavo::switcher
