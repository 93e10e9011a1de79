#include "launcher/launch_environment.h"

#include <algorithm>

#include "launcher/config.h"
#include "launcher/file_helper.h"

namespace tavo::launcher {
namespace fs = std::filesystem;
namespace {

void setEntry(EnvironmentEntries& environment, const std::string& name, const std::string& value) {
  for (auto& entry : environment) {
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  }
  environment.emplace_back(name, value);
}

std::string platformForm(const std::string& osName, std::string path) {
  if (isWindowsName(osName)) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

}  // namespace

char pathListSeparator(const std::string& osName) {
  return isWindowsName(osName) ? ';' : ':';
}

fs::path serverUserDataFolder(const SystemInfo& system, const Config& config, const fs::path& serverExecutable) {
  const auto serverFolder = fs::absolute(serverExecutable.parent_path()).lexically_normal();
  return fs::absolute(FileHelper::getUserDataDirectory(system, &config).value_or(serverFolder));
}

LaunchEnvironment populateEnv(const SystemInfo& system, const Config& config, const fs::path& serverExecutable,
                              EnvironmentEntries environment, const core::Logger& logger) {
  const auto osName = system.osName();
  const auto parent = serverExecutable.parent_path();
  const auto cuda = platformForm(osName, fs::absolute(fs::path(parent.string() + "/cuda")).lexically_normal().string());
  setEntry(environment, "CUDA_HOME", cuda);
  setEntry(environment, "CUDNN_HOME", cuda);

  // One search-path entry whatever its case: the first match takes the new value, other spellings go.
  auto isPath = [](const auto& entry) { return lowerAscii(entry.first) == "path"; };
  auto pathEntry = std::find_if(environment.begin(), environment.end(), isPath);
  if (pathEntry == environment.end()) {
    environment.emplace_back("PATH", cuda);
  } else {
    pathEntry->second += pathListSeparator(osName) + cuda;
    auto position = pathEntry - environment.begin();
    environment.erase(std::remove_if(environment.begin() + position + 1, environment.end(), isPath), environment.end());
  }
  logger.info("CUDA_HOME path: %s", cuda);

  const auto serverFolder = fs::absolute(parent).lexically_normal();
  const auto assetsFolder = serverFolder / "assets";
  setEntry(environment, "tavosuite.runtime-dir", platformForm(osName, serverFolder.string()));
  setEntry(environment, "tavosuite.assets-dir", platformForm(osName, assetsFolder.string()));
  logger.info("Runtime directory: %s", serverFolder.string());
  logger.info("Assets directory: %s", assetsFolder.string());

  const auto userData = serverUserDataFolder(system, config, serverExecutable);
  logger.info("User directory: %s", userData.string());
  setEntry(environment, "db.path", platformForm(osName, (userData / "projects").string()));

  const auto logs = fs::absolute(FileHelper::getLogFileDirectory(system, &config).value_or(serverFolder));
  setEntry(environment, "log.file", platformForm(osName, (logs / "logs.log").string()));
  setEntry(environment, "tavosuite.user-dir", platformForm(osName, userData.string()));
  setEntry(environment, "http.port", std::to_string(config.httpPortProperty().get()));
  setEntry(environment, "http.ssl-port", std::to_string(config.httpsPortProperty().get()));
  return {std::move(environment), userData / "projects.db"};
}

}  // namespace tavo::launcher
