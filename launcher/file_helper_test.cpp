#include "launcher/file_helper.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/memory_preference_store.h"
#include "launcher/config.h"
#include "launcher/test_support.h"

namespace tavo::launcher {
namespace {
namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

TEST(FileHelperTest, CandidatesRunPrefixThenNameThenEnding) {
  auto candidates = FileHelper::getPossibleServerFiles();
  ASSERT_EQ(candidates.size(), 32u);
  EXPECT_EQ(candidates.front(), "lib/scenovaxServer");
  EXPECT_EQ(candidates[1], "lib/scenovaxServer.exe");
  EXPECT_EQ(candidates[4], "lib/tavoServer");
  EXPECT_EQ(candidates[16], "scenovaxServer");
  EXPECT_EQ(candidates.back(), "../tavoServer-runner.exe");
}

TEST(FileHelperTest, ServerLookupTriesPrefixesBeforeNames) {
  struct Case {
    std::vector<std::string> present;  // relative to the launcher's folder "app"
    std::string found;                 // relative too; empty: none
  };
  const Case cases[] = {
      {{"app/lib/scenovaxServer-runner.exe", "app/scenovaxServer-runner.exe"}, "lib/scenovaxServer-runner.exe"},
      {{"app/scenovaxServer.exe", "app/scenovaxServer/"}, "scenovaxServer"},  // a folder counts
      {{"lib/tavoServer", "tavoServer"}, "../lib/tavoServer"},
      {{"tavoServer-runner"}, "../tavoServer-runner"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    test::ScratchFolder scratch("find");
    for (const auto& entry : c.present) {
      if (entry.ends_with("/")) {
        fs::create_directories(scratch.path() / entry);
      } else {
        touch(scratch.path() / entry);
      }
    }
    fs::create_directories(scratch.path() / "app");
    test::FakeSystemInfo system;
    system.executable = scratch.path() / "app" / "ScenovaxStarter";
    auto found = FileHelper::findServerExecutable(system);
    if (c.found.empty()) {
      EXPECT_EQ(found, std::nullopt);
    } else {
      EXPECT_EQ(found, scratch.path() / "app" / c.found);
    }
  }
}

TEST(FileHelperTest, DefaultFolderPerSystem) {
  test::ScratchFolder scratch("defaults");
  auto home = scratch.path() / "home";
  fs::create_directories(home / "AppData" / "Local");
  struct Case {
    std::string os;
    std::map<std::string, std::string> env;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"Linux", {}, home / ".local/share/TavoSuite"},
      {"Linux", {{"XDG_DATA_HOME", "  "}}, home / ".local/share/TavoSuite"},
      {"Linux", {{"XDG_DATA_HOME", (scratch.path() / "xdg").string()}}, scratch.path() / "xdg/TavoSuite"},
      {"Darwin", {}, home / "Library/Application Support/TavoSuite"},
      {"Mac OS X", {}, home / "Library/Application Support/TavoSuite"},
      {"Windows 11", {}, home / "AppData/Local/TavoSuite"},
      {"Windows 11", {{"APPDATA", (scratch.path() / "roaming").string()}}, std::nullopt},  // missing folder
  };
  for (const auto& c : cases) {
    test::FakeSystemInfo system;
    system.os = c.os;
    system.env = c.env;
    system.home = home.string();
    auto folder = FileHelper::getDefaultUserDataDirectory(system);
    EXPECT_EQ(folder, c.expected) << c.os;
    if (folder) {
      EXPECT_TRUE(fs::is_directory(*folder)) << "determining the default creates it";
    }
  }
}

TEST(FileHelperTest, WindowsFallsBackToTheOldLocalFolderAndNeedsAHome) {
  test::ScratchFolder scratch("windows");
  test::FakeSystemInfo system;
  system.os = "Windows 10";
  system.home = scratch.path().string();
  {
    test::LogCapture log;
    EXPECT_THROW(FileHelper::getWindowsUserDataDirectory(system), std::runtime_error);
    EXPECT_EQ(FileHelper::getDefaultUserDataDirectoryPath(system), "");
    EXPECT_TRUE(log.contains("ERROR [launcher.FileHelper]") && log.contains("Failed to determine user data directory"));
  }
  fs::create_directories(scratch.path() / "Local Settings" / "Application Data");
  EXPECT_EQ(FileHelper::getDefaultUserDataDirectory(system),
            scratch.path() / "Local Settings" / "Application Data" / "TavoSuite");
  system.home.reset();
  system.env["APPDATA"] = scratch.path().string();
  EXPECT_EQ(FileHelper::getDefaultUserDataDirectory(system), std::nullopt);
}

TEST(FileHelperTest, ConfiguredFolderIsTrimmedCreatedOrReplacedByTheDefault) {
  test::ScratchFolder scratch("configured");
  test::FakeSystemInfo system;
  system.home = (scratch.path() / "home").string();
  const auto fallback = scratch.path() / "home/.local/share/TavoSuite";
  touch(scratch.path() / "a-file");
  core::MemoryPreferenceStore store;
  Config config(store.node(Config::kNodePath), "");

  struct Case {
    std::string setting;
    fs::path expected;
  };
  const Case cases[] = {
      {"  " + (scratch.path() / "data").string() + "  ", scratch.path() / "data"},
      {(scratch.path() / "new/deep").string(), scratch.path() / "new/deep"},
      {(scratch.path() / "a-file").string(), fallback},
      {"   ", fallback},
  };
  for (const auto& c : cases) {
    config.userDataDirectoryProperty().set(c.setting);
    EXPECT_EQ(FileHelper::getUserDataDirectory(system, &config), c.expected) << c.setting;
  }
  EXPECT_EQ(FileHelper::getUserDataDirectory(system, nullptr), fallback);
  config.userDataDirectoryProperty().set((scratch.path() / "data").string());
  EXPECT_EQ(FileHelper::getLogFileDirectory(system, &config), scratch.path() / "data/logs");
  EXPECT_TRUE(fs::is_directory(scratch.path() / "data/logs"));
}

TEST(FileHelperTest, PathSyntaxPerSystem) {
  EXPECT_TRUE(isValidPathText("Linux", "/a:b<c>|?*\""));
  EXPECT_FALSE(isValidPathText("Linux", std::string("a\0b", 3)));
  EXPECT_TRUE(isValidPathText("Windows 11", "C:\\Users\\x"));
  for (const char* bad : {"C:\\a<b", "a|b", "what?", "*", "\"q\"", "C:\\a:b", "1:\\x"}) {
    EXPECT_FALSE(isValidPathText("Windows 11", bad)) << bad;
  }
}

}  // namespace
}  // namespace tavo::launcher
