#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/configuration.h"

namespace tavo::rest {

// How the server was launched. The delivered server runs in NORMAL; DEVELOPMENT and TEST open the diagnostic
// operations. Fixed at start from "application.mode" and handed by the composition root to whoever asks.
enum class LaunchMode { NORMAL, RUN, DEVELOPMENT, TEST };

std::string toString(LaunchMode mode);
// The exact constant name ("NORMAL"); nullopt for anything else.
std::optional<LaunchMode> launchModeFromName(std::string_view name);
// "normal", "run", "development" or "test" in any letter case; std::invalid_argument otherwise.
LaunchMode launchModeFromConfiguration(const core::Configuration& configuration);

// The modes of development builds.
inline bool allowsDiagnostics(LaunchMode mode) {
  return mode == LaunchMode::DEVELOPMENT || mode == LaunchMode::TEST;
}

}  // namespace tavo::rest
