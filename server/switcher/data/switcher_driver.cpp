#include "switcher/data/switcher_driver.h"

#include <cctype>
#include <string>
#include <utility>

namespace tavo::switcher {

std::string_view toString(SwitcherDriver driver) {
  return core::enumName(driver, "UNKNOWN");
}

std::optional<SwitcherDriver> switcherDriverFromString(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  // Users and older projects name the mixers in several ways; "roland" alone stays ambiguous on purpose.
  static constexpr std::pair<std::string_view, SwitcherDriver> kAliases[] = {
      {"atem", SwitcherDriver::ATEM},
      {"blackmagic", SwitcherDriver::ATEM},
      {"bm", SwitcherDriver::ATEM},
      {"sim", SwitcherDriver::SIMULATOR},
      {"simulator", SwitcherDriver::SIMULATOR},
      {"ross", SwitcherDriver::ROSS_TALK},
      {"rosstalk", SwitcherDriver::ROSS_TALK},
      {"ross_talk", SwitcherDriver::ROSS_TALK},
      {"carbonite", SwitcherDriver::ROSS_TALK},
      {"vmix", SwitcherDriver::V_MIX},
      {"v-mix", SwitcherDriver::V_MIX},
      {"v_mix", SwitcherDriver::V_MIX},
      {"roland_v160", SwitcherDriver::ROLAND_V160},
      {"obs", SwitcherDriver::OBS},
  };
  auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::string_view trimmed = *text;
  while (!trimmed.empty() && isBlank(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && isBlank(trimmed.back())) trimmed.remove_suffix(1);
  std::string lower;
  for (char c : trimmed) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [alias, driver] : kAliases) {
    if (alias == lower) return driver;
  }
  return std::nullopt;
}

}  // namespace tavo::switcher
