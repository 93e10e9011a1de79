#include "launcher/file_helper.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "core/logging.h"
#include "launcher/config.h"

namespace tavo::launcher {
namespace fs = std::filesystem;
namespace {

const core::Logger& logger() {
  static const core::Logger instance("launcher.FileHelper");
  return instance;
}

const char* const kPrefixes[] = {"lib/", "../lib/", "", "../"};
const char* const kEndings[] = {"", ".exe", "-runner", "-runner.exe"};
constexpr const char* kProductFolder = "TavoSuite";

bool isBlank(const std::optional<std::string>& text) {
  return !text || std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isspace(c); });
}

// A folder, made with its parents when missing; nullopt when neither works.
std::optional<fs::path> existingOrCreated(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return folder;
  fs::create_directories(folder, error);
  if (fs::is_directory(folder, error)) return folder;
  return std::nullopt;
}

fs::path productFolderIn(const fs::path& base) {
  auto folder = base / kProductFolder;
  std::error_code ignored;  // whether it can be made shows when it is used
  fs::create_directories(folder, ignored);
  return folder;
}

}  // namespace

std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool isMacName(const std::string& osName) {
  auto name = lowerAscii(osName);
  return name.find("mac") != std::string::npos || name.find("darwin") != std::string::npos;
}

bool isWindowsName(const std::string& osName) {
  return !isMacName(osName) && lowerAscii(osName).find("win") != std::string::npos;
}

bool isValidPathText(const std::string& osName, const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  if (!isWindowsName(osName)) return true;
  if (text.find_first_of("<>|?*\"") != std::string::npos) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ':') continue;
    bool afterDrive = i == 1 && std::isalpha(static_cast<unsigned char>(text[0]));
    if (!afterDrive) return false;
  }
  return true;
}

std::string trimBlanks(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

const std::vector<std::string>& FileHelper::serverBaseNames() {
  static const std::vector<std::string> names{"scenovaxServer", "tavoServer"};
  return names;
}

std::vector<std::string> FileHelper::getPossibleServerFiles() {
  std::vector<std::string> candidates;
  for (const char* prefix : kPrefixes) {
    for (const auto& name : serverBaseNames()) {
      for (const char* ending : kEndings) candidates.push_back(prefix + name + ending);
    }
  }
  return candidates;
}

std::optional<fs::path> FileHelper::findServerExecutable(const SystemInfo& system) {
  try {
    auto own = fs::absolute(system.ownExecutable());
    if (!own.has_parent_path()) throw std::runtime_error("The launcher's executable has no folder: " + own.string());
    auto folder = own.parent_path();
    for (const auto& candidate : getPossibleServerFiles()) {
      auto path = folder / candidate;
      std::error_code error;
      if (fs::exists(path, error)) return path;
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    logger().error("Exception when looking up server executable. Cause: %s", e.what());
    return std::nullopt;
  }
}

std::optional<fs::path> FileHelper::getUserDataDirectory(const SystemInfo& system, const Config* settings) {
  std::optional<std::string> setting;
  if (settings != nullptr) setting = settings->userDataDirectoryProperty().get();
  if (isBlank(setting)) return getDefaultUserDataDirectory(system);
  auto trimmed = trimBlanks(*setting);
  if (!isValidPathText(system.osName(), trimmed)) {
    logger().warn("Configured user data directory path is invalid: %s", trimmed);
    return getDefaultUserDataDirectory(system);
  }
  fs::path folder(trimmed);
  if (auto usable = existingOrCreated(folder)) return usable;
  std::error_code error;
  logger().warn("Configured user data directory is not usable: %s", fs::absolute(folder, error).string());
  return getDefaultUserDataDirectory(system);
}

std::optional<fs::path> FileHelper::getDefaultUserDataDirectory(const SystemInfo& system) {
  try {
    auto name = system.osName();
    if (isMacName(name)) return getMacUserDataDirectory(system);
    if (isWindowsName(name)) return getWindowsUserDataDirectory(system);
    return getUnixUserDataDirectory(system);
  } catch (const std::exception& e) {
    logger().error("Failed to determine user data directory. Cause: %s", e.what());
    return std::nullopt;
  }
}

std::string FileHelper::getDefaultUserDataDirectoryPath(const SystemInfo& system) {
  auto folder = getDefaultUserDataDirectory(system);
  return folder ? fs::absolute(*folder).string() : std::string();
}

std::optional<fs::path> FileHelper::getMacUserDataDirectory(const SystemInfo& system) {
  auto home = system.homeDirectory();
  if (isBlank(home)) return std::nullopt;
  return productFolderIn(fs::path(*home) / "Library" / "Application Support");
}

std::optional<fs::path> FileHelper::getUnixUserDataDirectory(const SystemInfo& system) {
  auto xdg = system.environment("XDG_DATA_HOME");
  fs::path base;
  if (!isBlank(xdg)) {
    base = *xdg;
  } else {
    auto home = system.homeDirectory();
    if (isBlank(home)) return std::nullopt;
    base = fs::absolute(fs::path(*home) / ".local" / "share");
  }
  return productFolderIn(base);
}

std::optional<fs::path> FileHelper::getWindowsUserDataDirectory(const SystemInfo& system) {
  auto home = system.homeDirectory();
  if (isBlank(home)) return std::nullopt;
  fs::path base;
  if (auto appData = system.environment("APPDATA")) {
    base = *appData;
    if (!fs::is_directory(base)) throw std::runtime_error("Folder not found: " + base.string());
  } else {
    auto local = fs::path(*home) / "AppData" / "Local";
    auto legacy = fs::path(*home) / "Local Settings" / "Application Data";
    if (fs::is_directory(local)) {
      base = local;
    } else if (fs::is_directory(legacy)) {
      base = legacy;
    } else {
      throw std::runtime_error("Folders not found: " + local.string() + ", " + legacy.string());
    }
  }
  return productFolderIn(fs::absolute(base));
}

std::optional<fs::path> FileHelper::getLogFileDirectory(const SystemInfo& system, const Config* settings) {
  auto userData = getUserDataDirectory(system, settings);
  if (!userData) return std::nullopt;
  return existingOrCreated(fs::absolute(*userData) / "logs");
}

}  // namespace tavo::launcher
