#pragma once

#include <filesystem>

#include "core/configuration.h"

namespace tavo::app {

// Folder for the database, backups, logs, credentials: tavosuite.user-dir, else the working folder.
std::filesystem::path userDataFolder(const core::Configuration& configuration);

}  // namespace tavo::app
