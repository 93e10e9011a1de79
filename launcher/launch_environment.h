#pragma once

#include <filesystem>
#include <string>

#include "core/logging.h"
#include "launcher/platform/system_info.h"

namespace tavo::launcher {

class Config;

// What one start of the server gets: the launcher's environment with the server's folders, its database and
// log file and the configured ports set, and the database file those entries point at.
struct LaunchEnvironment {
  EnvironmentEntries environment;
  std::filesystem::path databaseFile;  // <user-data>/projects.db
};

// Sets the server's entries on `inherited` (an entry of the same name is replaced; PATH is matched without
// regard to case, as Windows compares names): CUDA_HOME, CUDNN_HOME, PATH, the runtime, assets and user-data
// folders, db.path, log.file, http.port and http.ssl-port. Folders the lookups cannot give fall back to the
// server's folder. Reads Config as it is now, so new settings take effect with the next start.
LaunchEnvironment populateEnv(const SystemInfo& system, const Config& config,
                              const std::filesystem::path& serverExecutable, EnvironmentEntries inherited,
                              const core::Logger& logger);

// The user-data folder a start of the server gets (tavosuite.user-dir): the configured or default folder, else
// the server's own folder; absolute.
std::filesystem::path serverUserDataFolder(const SystemInfo& system, const Config& config,
                                           const std::filesystem::path& serverExecutable);

// The system's search-path separator: ";" on Windows, ":" elsewhere.
char pathListSeparator(const std::string& osName);

}  // namespace tavo::launcher
