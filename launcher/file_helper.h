#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/platform/system_info.h"

namespace tavo::launcher {

class Config;

// The launcher's stateless file lookups: the server executable near the launcher's own, the user-data folder
// (the setting, else the system's per-user application-data folder) and the logs folder inside it. Lookups
// log what went wrong and answer nullopt; the caller tells the user.
class FileHelper {
 public:
  // Base names of the server executable; the running-instance check looks for the same texts.
  static const std::vector<std::string>& serverBaseNames();
  // The 32 candidates relative to the launcher's folder, in search order.
  static std::vector<std::string> getPossibleServerFiles();
  static std::optional<std::filesystem::path> findServerExecutable(const SystemInfo& system);

  // `settings` may be null: then only the default counts.
  static std::optional<std::filesystem::path> getUserDataDirectory(const SystemInfo& system, const Config* settings);
  static std::optional<std::filesystem::path> getDefaultUserDataDirectory(const SystemInfo& system);
  static std::string getDefaultUserDataDirectoryPath(const SystemInfo& system);
  static std::optional<std::filesystem::path> getWindowsUserDataDirectory(const SystemInfo& system);
  static std::optional<std::filesystem::path> getMacUserDataDirectory(const SystemInfo& system);
  static std::optional<std::filesystem::path> getUnixUserDataDirectory(const SystemInfo& system);
  static std::optional<std::filesystem::path> getLogFileDirectory(const SystemInfo& system, const Config* settings);
};

// Lower-case ASCII, as the per-system rows compare system names.
std::string lowerAscii(std::string text);
bool isMacName(const std::string& osName);
bool isWindowsName(const std::string& osName);

// Whether the system named `osName` can parse `text` as a path: on Windows none of < > | ? * " and a colon only
// after a drive letter; elsewhere no NUL character.
bool isValidPathText(const std::string& osName, const std::string& text);

// Leading and trailing characters up to and including the blank removed, as the settings dialog trims.
std::string trimBlanks(const std::string& text);

}  // namespace tavo::launcher
