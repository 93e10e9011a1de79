#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "launcher/platform/system_info.h"

namespace tavo::launcher {

// Settings of the launcher that the user does not edit in its dialog: "launcher.properties" beside the
// launcher's executable, then environment entries of the same name or its upper-case form, which win.
class LauncherSettings {
 public:
  static constexpr const char* kDocsSite = "launcher.docs-site";
  static constexpr const char* kDefaultDocsSite = "https://docs.tavosuite.example";
  static constexpr const char* kUpdateHost = "launcher.update-host";
  static constexpr const char* kWebSite = "launcher.web-site";
  static constexpr const char* kDefaultWebSite = "https://www.tavosuite.example";
  static constexpr const char* kUpdateKey = "launcher.update-key";

  // Reads the file (a missing or unreadable one counts as empty) and the environment.
  static LauncherSettings load(const SystemInfo& system);
  static LauncherSettings fromEntries(std::map<std::string, std::string> entries);

  std::optional<std::string> find(const std::string& key) const;
  std::string get(const std::string& key, const std::string& defaultValue) const;

  std::string docsSite() const { return get(kDocsSite, kDefaultDocsSite); }
  // The site's host name alone ("docs.tavosuite.example"), as messages name it.
  std::string docsHost() const;
  // Base address of the download host, which serves the feed at "/info.xml"; empty: no update check.
  std::string updateHost() const { return get(kUpdateHost, ""); }
  std::string webSite() const { return get(kWebSite, kDefaultWebSite); }
  // The key file that update archives are checked with, relative to the launcher's folder; empty when unset.
  std::filesystem::path updateKeyFile(const SystemInfo& system) const;

 private:
  std::map<std::string, std::string> entries_;
};

// What the launcher's environment sets `key` to, by the server's rule: the entry of the key's own name, else the
// one of its upper-case form ("TAVOSUITE_PREFERENCES_DIR" for "tavosuite.preferences-dir").
std::optional<std::string> environmentSetting(const SystemInfo& system, const std::string& key);

// The folder of the per-user preference store, as the server finds it: tavosuite.preferences-dir from the
// environment, else the store's default below XDG_CONFIG_HOME or the home folder.
std::filesystem::path preferencesRoot(const SystemInfo& system);

// The host of an absolute URL ("https://docs.example:8443/x" -> "docs.example"); the text itself when it has
// no scheme.
std::string hostOfUrl(const std::string& url);

}  // namespace tavo::launcher
