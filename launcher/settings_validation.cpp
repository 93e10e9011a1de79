/*
 * Checks the raw texts of the settings fields and turns them into values. Every function trims the
 * texts it is given before looking at them, so surrounding blanks never decide a result, and text
 * that fails a check gives nullopt or false.
 */
#include "launcher/settings_validation.h"

#include <charconv>

#include "launcher/file_helper.h"

namespace tavo::launcher {

std::optional<int> parsePort(const std::string& text) {
  auto trimmed = trimBlanks(text);
  if (trimmed.empty()) return std::nullopt;
  std::string_view digits = trimmed;
  // from_chars takes a minus but no plus, so one plus is dropped here: "+8080" is read as "8080".
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars succeeds on a leading number, so "80a" gives 80 with `end` on the 'a'.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

bool directoryPathValid(const std::string& osName, const std::string& text) {
  auto trimmed = trimBlanks(text);
  return !trimmed.empty() && isValidPathText(osName, trimmed);
}

std::optional<std::filesystem::path> resolveExistingDirectory(const std::string& osName, const std::string& text) {
  auto trimmed = trimBlanks(text);
  if (trimmed.empty() || !isValidPathText(osName, trimmed)) return std::nullopt;
  std::error_code error;
  std::filesystem::path folder(trimmed);
  if (std::filesystem::is_directory(folder, error)) return folder;
  return std::nullopt;
}

bool SettingsSnapshot::changedBy(const std::string& httpText, const std::string& httpsText,
                                 const std::string& folderText) const {
  return trimBlanks(httpText) != std::to_string(httpPort) || trimBlanks(httpsText) != std::to_string(httpsPort) ||
         trimBlanks(folderText) != trimBlanks(userDataDirectory);
}

}  // namespace tavo::launcher
