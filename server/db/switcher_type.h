#pragma once

#include "switcher/data/switcher_driver.h"

namespace tavo::db {

// The kind of vision mixer a project uses, stored by constant name: the switcher's own kind enumeration, so the
// project and the switcher service share one type and no conversion by name.
using SwitcherType = switcher::SwitcherDriver;

// All constants in ordinal order.
inline constexpr auto kSwitcherTypes = switcher::kSwitcherDrivers;

}  // namespace tavo::db
