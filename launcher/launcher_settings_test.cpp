#include "launcher/launcher_settings.h"

#include <gtest/gtest.h>

#include "launcher/test_support.h"

namespace tavo::launcher {
namespace {

// Shells cannot export names with dots: the launcher takes the upper-case form as the server does, and the exact
// name wins when both are set.
TEST(LauncherSettingsTest, EnvironmentEntriesCountByTheirNameOrItsUpperCaseForm) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::filesystem::path preferences;
    std::string docsSite;
  };
  const Case cases[] = {
      {"neither", {}, "/home/u/.config/tavosuite", LauncherSettings::kDefaultDocsSite},
      {"the exact names",
       {{"tavosuite.preferences-dir", "/p/exact"}, {"launcher.docs-site", "https://exact.example"}},
       "/p/exact",
       "https://exact.example"},
      {"the upper-case forms",
       {{"TAVOSUITE_PREFERENCES_DIR", "/p/upper"}, {"LAUNCHER_DOCS_SITE", "https://upper.example"}},
       "/p/upper",
       "https://upper.example"},
      {"both",
       {{"tavosuite.preferences-dir", "/p/exact"},
        {"TAVOSUITE_PREFERENCES_DIR", "/p/upper"},
        {"launcher.docs-site", "https://exact.example"},
        {"LAUNCHER_DOCS_SITE", "https://upper.example"}},
       "/p/exact",
       "https://exact.example"},
      // An empty folder means the default, as for the server.
      {"an empty folder",
       {{"TAVOSUITE_PREFERENCES_DIR", ""}},
       "/home/u/.config/tavosuite",
       LauncherSettings::kDefaultDocsSite},
      {"XDG_CONFIG_HOME", {{"XDG_CONFIG_HOME", "/xdg"}}, "/xdg/tavosuite", LauncherSettings::kDefaultDocsSite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeSystemInfo system;
    system.home = "/home/u";
    system.env = c.env;
    EXPECT_EQ(preferencesRoot(system), c.preferences);
    EXPECT_EQ(LauncherSettings::load(system).docsSite(), c.docsSite);
  }
}

}  // namespace
}  // namespace tavo::launcher
