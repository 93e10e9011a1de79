/*
 * Converts driver kinds to their fixed names and back. Reading compares against the names toString
 * gives, so the two directions cannot drift apart.
 */
#include "switcher/switcher_driver.h"

#include <cctype>
#include <string>

namespace tavo::switcher {

std::string_view toString(SwitcherDriver driver) {
  switch (driver) {
    case SwitcherDriver::ATEM:
      return "ATEM";
    case SwitcherDriver::SIMULATOR:
      return "SIMULATOR";
    case SwitcherDriver::ROSS_TALK:
      return "ROSS_TALK";
    case SwitcherDriver::V_MIX:
      return "V_MIX";
    case SwitcherDriver::ROLAND_V160:
      return "ROLAND_V160";
    case SwitcherDriver::OBS:
      return "OBS";
  }
  // Reached only by a value outside the enumerators above.
  return "UNKNOWN";
}

std::optional<SwitcherDriver> switcherDriverFromString(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  // The cast matters: std::isspace is undefined for a negative char.
  auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::string_view trimmed = *text;
  while (!trimmed.empty() && isBlank(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && isBlank(trimmed.back())) trimmed.remove_suffix(1);
  // "  V_mix\t" is trimmed to "V_mix", lowered to "v_mix" and equals the lowered "V_MIX". Blank
  // text becomes empty and matches no name.
  std::string lower;
  for (char c : trimmed) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto driver : kSwitcherDrivers) {
    std::string name;
    for (char c : toString(driver)) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == lower) return driver;
  }
  return std::nullopt;
}

}  // namespace tavo::switcher
