/*
 * Gathers the launcher's fixed settings into one map and answers lookups from it. Loading puts the
 * file's entries in first and lays the environment over them, so later lookups need no knowledge
 * of where a value came from. Defaults are applied only on reading, which keeps "unset"
 * distinguishable through find. The free functions work without a LauncherSettings object.
 */
#include "launcher/launcher_settings.h"

#include <fstream>
#include <sstream>

#include "core/configuration.h"
#include "core/file_preference_store.h"

namespace tavo::launcher {

LauncherSettings LauncherSettings::fromEntries(std::map<std::string, std::string> entries) {
  LauncherSettings settings;
  settings.entries_ = std::move(entries);
  return settings;
}

LauncherSettings LauncherSettings::load(const SystemInfo& system) {
  std::map<std::string, std::string> entries;
  try {
    // Looking up the executable stays inside the try, since a failure there must not stop the
    // environment from being read.
    std::ifstream in(system.ownExecutable().parent_path() / "launcher.properties");
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      for (auto& [key, value] : core::parseProperties(text.str())) entries[key] = value;
    }
  } catch (const std::exception&) {
    // without its own folder the launcher has only the environment
  }
  // Runs after the file so that the environment wins. Just these four keys are looked up; other
  // keys can come from the file alone.
  for (const char* key : {kDocsSite, kUpdateHost, kWebSite, kUpdateKey}) {
    if (auto value = environmentSetting(system, key)) entries[key] = *value;
  }
  return fromEntries(std::move(entries));
}

std::optional<std::string> LauncherSettings::find(const std::string& key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::string LauncherSettings::get(const std::string& key, const std::string& defaultValue) const {
  return find(key).value_or(defaultValue);
}

std::string LauncherSettings::docsHost() const {
  return hostOfUrl(docsSite());
}

std::filesystem::path LauncherSettings::updateKeyFile(const SystemInfo& system) const {
  std::filesystem::path file = get(kUpdateKey, "");
  // The empty test matters: joining an empty path to the folder would give the folder itself and
  // make an unset key look set.
  if (file.empty() || file.is_absolute()) return file;
  try {
    return system.ownExecutable().parent_path() / file;
  } catch (const std::exception&) {
    return file;  // without its own folder the launcher can only try the working folder
  }
}

std::optional<std::string> environmentSetting(const SystemInfo& system, const std::string& key) {
  return core::environmentValue(key, [&system](const std::string& name) { return system.environment(name); });
}

std::filesystem::path preferencesRoot(const SystemInfo& system) {
  // A variable that is set but empty counts as unset, so the default below applies.
  if (auto root = environmentSetting(system, "tavosuite.preferences-dir"); root && !root->empty()) return *root;
  return core::FilePreferenceStore::defaultRoot(system.environment("XDG_CONFIG_HOME").value_or(""),
                                                system.homeDirectory().value_or(""));
}

std::string hostOfUrl(const std::string& url) {
  auto scheme = url.find("://");
  auto begin = scheme == std::string::npos ? 0 : scheme + 3;
  auto end = url.find_first_of(":/?#", begin);
  auto authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  auto at = authority.rfind('@');
  return at == std::string::npos ? authority : authority.substr(at + 1);
}

}  // namespace tavo::launcher
