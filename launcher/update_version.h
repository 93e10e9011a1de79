#pragma once

#include <optional>
#include <string>

#include "core/logging.h"

namespace tavo::launcher {

// The running server's version as its start line names it ("TavoSuite 1.3.2.1 release started in ..."), terminal
// colour codes removed first; "Scenovax" counts as the application name too. nullopt without such a place.
std::optional<std::string> extractCurrentVersion(const std::string& startLine);

// Whether `latest` is newer than `current`: dot-separated parts compared as numbers where both read as 32-bit
// integers, else as texts (a proper prefix first); with equal common parts the one with more parts is newer.
// Logs the outcome in one INFO line.
bool isNewerVersion(const std::string& latest, const std::string& current, const core::Logger& logger);

}  // namespace tavo::launcher
