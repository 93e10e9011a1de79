/*
 * Checks the environment worked out for one server start against a scratch folder or fixed path, a
 * faked system and an in-memory preference store. Each test sets up the fake and Config before
 * calling populateEnv, because settings are read at the time of the call, and then looks the
 * resulting entries up by name. The cases cover a full configuration, a start without a user-data
 * folder, and Windows path forms.
 */
#include "launcher/launch_environment.h"

#include <gtest/gtest.h>

#include "core/memory_preference_store.h"
#include "launcher/config.h"
#include "launcher/test_support.h"

namespace tavo::launcher {
namespace {
namespace fs = std::filesystem;

// Names stay case-sensitive here, so "Path" and "PATH" would show up as two keys. Reading a
// missing name with [] yields an empty string, which then fails the comparison.
std::map<std::string, std::string> asMap(const EnvironmentEntries& entries) {
  return {entries.begin(), entries.end()};
}

TEST(LaunchEnvironmentTest, EntriesOfOneStart) {
  test::ScratchFolder scratch("env");
  fs::create_directories(scratch.path() / "app/bin");
  test::FakeSystemInfo system;
  system.home = (scratch.path() / "home").string();
  core::MemoryPreferenceStore store;
  Config config(store.node(Config::kNodePath), "");
  config.httpPortProperty().set(8081);
  config.httpsPortProperty().set(8444);
  config.userDataDirectoryProperty().set((scratch.path() / "data").string());

  // The ".." step must not survive: the runtime folder is expected below as plain app/bin.
  auto executable = scratch.path() / "app/bin/../bin/scenovaxServer-runner";
  // Two spellings of the search path: the first keeps its name and value, the later one goes.
  auto launch = populateEnv(system, config, executable, {{"Path", "/usr/bin"}, {"HOME", "/h"}, {"PATH", "/x"}},
                            core::Logger("launcher.WatcherThread"));
  auto env = asMap(launch.environment);
  const auto cuda = (scratch.path() / "app/bin/cuda").string();
  EXPECT_EQ(env["CUDA_HOME"], cuda);
  EXPECT_EQ(env["CUDNN_HOME"], cuda);
  EXPECT_EQ(env["Path"], "/usr/bin:" + cuda);
  // Uses contains because [] would itself insert the key.
  EXPECT_FALSE(env.contains("PATH")) << "one search-path entry";
  EXPECT_EQ(env["HOME"], "/h");
  EXPECT_EQ(env["tavosuite.runtime-dir"], (scratch.path() / "app/bin").string());
  EXPECT_EQ(env["tavosuite.assets-dir"], (scratch.path() / "app/bin/assets").string());
  EXPECT_EQ(env["tavosuite.user-dir"], (scratch.path() / "data").string());
  // db.path carries no extension, while databaseFile below names the same database with ".db".
  EXPECT_EQ(env["db.path"], (scratch.path() / "data/projects").string());
  EXPECT_EQ(env["log.file"], (scratch.path() / "data/logs/logs.log").string());
  EXPECT_EQ(env["http.port"], "8081");
  EXPECT_EQ(env["http.ssl-port"], "8444");
  EXPECT_EQ(launch.databaseFile, scratch.path() / "data/projects.db");
}

TEST(LaunchEnvironmentTest, WithoutAUserDataFolderEverythingLivesInTheServerFolder) {
  test::ScratchFolder scratch("env-fallback");
  test::FakeSystemInfo system;  // no home: no default folder
  core::MemoryPreferenceStore store;
  Config config(store.node(Config::kNodePath), "");
  auto launch =
      populateEnv(system, config, scratch.path() / "scenovaxServer-runner", {}, core::Logger("launcher.WatcherThread"));
  auto env = asMap(launch.environment);
  // With nothing inherited the entry is created as PATH and has no leading separator.
  EXPECT_EQ(env["PATH"], (scratch.path() / "cuda").string());
  EXPECT_EQ(env["tavosuite.user-dir"], scratch.path().string());
  EXPECT_EQ(env["db.path"], (scratch.path() / "projects").string());
  // In the fallback the log lies directly in the server's folder, without the "logs" level used
  // above.
  EXPECT_EQ(env["log.file"], (scratch.path() / "logs.log").string());
}

TEST(LaunchEnvironmentTest, WindowsFormsUseItsSeparators) {
  test::FakeSystemInfo system;
  system.os = "Windows 11";
  core::MemoryPreferenceStore store;
  Config config(store.node(Config::kNodePath), "");
  // The executable is given with forward slashes; the expected entries have backslashes and join
  // with ";".
  auto launch = populateEnv(system, config, "/srv/tavo/scenovaxServer-runner.exe", {{"Path", "C:\\Windows"}},
                            core::Logger("launcher.WatcherThread"));
  auto env = asMap(launch.environment);
  EXPECT_EQ(env["CUDA_HOME"], "\\srv\\tavo\\cuda");
  EXPECT_EQ(env["Path"], "C:\\Windows;\\srv\\tavo\\cuda");
}

}  // namespace
}  // namespace tavo::launcher
