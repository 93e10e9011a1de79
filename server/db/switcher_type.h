#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "records/value_record.h"

namespace tavo::db {

// The kind of vision mixer a project uses, stored by constant name; the switcher service converts to and from
// its driver kinds by these names.
enum class SwitcherType { ATEM, SIMULATOR, ROSS_TALK, V_MIX, ROLAND_V160, OBS };

}  // namespace tavo::db

namespace tavo::records {

template <>
struct EnumNames<db::SwitcherType> {
  static constexpr std::string_view kTypeName = "SwitcherType";
  static constexpr std::array kValues{std::pair{db::SwitcherType::ATEM, std::string_view("ATEM")},
                                      std::pair{db::SwitcherType::SIMULATOR, std::string_view("SIMULATOR")},
                                      std::pair{db::SwitcherType::ROSS_TALK, std::string_view("ROSS_TALK")},
                                      std::pair{db::SwitcherType::V_MIX, std::string_view("V_MIX")},
                                      std::pair{db::SwitcherType::ROLAND_V160, std::string_view("ROLAND_V160")},
                                      std::pair{db::SwitcherType::OBS, std::string_view("OBS")}};
};

}  // namespace tavo::records

namespace tavo::db {

// All constants in ordinal order.
inline constexpr std::array kSwitcherTypes{SwitcherType::ATEM,  SwitcherType::SIMULATOR,   SwitcherType::ROSS_TALK,
                                           SwitcherType::V_MIX, SwitcherType::ROLAND_V160, SwitcherType::OBS};

}  // namespace tavo::db
