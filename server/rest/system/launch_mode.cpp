#include "rest/system/launch_mode.h"

#include <array>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace tavo::rest {
namespace {
constexpr std::array<std::pair<LaunchMode, std::string_view>, 4> kNames = {{
    {LaunchMode::NORMAL, "NORMAL"},
    {LaunchMode::RUN, "RUN"},
    {LaunchMode::DEVELOPMENT, "DEVELOPMENT"},
    {LaunchMode::TEST, "TEST"},
}};
}  // namespace

std::string toString(LaunchMode mode) {
  for (const auto& [value, name] : kNames) {
    if (value == mode) return std::string(name);
  }
  throw std::invalid_argument("Unknown launch mode");
}

std::optional<LaunchMode> launchModeFromName(std::string_view name) {
  for (const auto& [value, constant] : kNames) {
    if (constant == name) return value;
  }
  return std::nullopt;
}

LaunchMode launchModeFromConfiguration(const core::Configuration& configuration) {
  auto text = configuration.getString("application.mode");
  std::string upper;
  for (unsigned char c : text) upper += static_cast<char>(std::toupper(c));
  if (auto mode = launchModeFromName(upper)) return *mode;
  throw std::invalid_argument("Unknown application.mode '" + text + "': expected normal, run, development or test");
}

}  // namespace tavo::rest
