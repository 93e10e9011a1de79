#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavo::launcher {

// Rules of the settings dialog's fields, apart from the widgets so they can be checked on their own.

// A port: blanks around it allowed, an optional sign, base 10, within 1..65535.
std::optional<int> parsePort(const std::string& text);
inline bool portValid(const std::string& text) {
  return parsePort(text).has_value();
}

// Not blank once trimmed, and a path the system named `osName` can parse. Existence is not tested.
bool directoryPathValid(const std::string& osName, const std::string& text);

// The folder the text names when it is an existing folder.
std::optional<std::filesystem::path> resolveExistingDirectory(const std::string& osName, const std::string& text);

// The values the dialog opened with, and whether the fields' texts differ from them (as texts, trimmed).
struct SettingsSnapshot {
  int httpPort = 0;
  int httpsPort = 0;
  std::string userDataDirectory;

  bool changedBy(const std::string& httpText, const std::string& httpsText, const std::string& folderText) const;
};

}  // namespace tavo::launcher
