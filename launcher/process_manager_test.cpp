#include "launcher/process_manager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "launcher/alerts.h"
#include "launcher/test_support.h"

namespace tavo::launcher {
namespace {

using std::chrono::milliseconds;

void fill(test::FakeProcessTable& table, std::vector<std::pair<std::int64_t, std::optional<std::string>>> processes) {
  for (auto& [pid, exe] : processes) table.entries.push_back({{pid, 100, exe}});
}

TEST(ProcessManagerTest, FindsByNeedleAnywhereInThePathButNeverItself) {
  test::FakeProcessTable table;
  fill(table, {
                  {1, "/opt/scenovaxServer/ScenovaxStarter"},  // the launcher itself (ownPid 1)
                  {12, "/opt/tavo/scenovaxServer-runner"},
                  {13, "/opt/tavoServer/bin/java"},
                  {14, "/opt/TAVOSERVER/run"},
                  {15, std::nullopt},
                  {345, "/usr/lib/tavoServer.exe"},
              });
  auto found = ProcessManager::findProcessesByNeedle(table, {"scenovaxServer", "tavoServer"});
  std::vector<std::int64_t> ids;
  for (const auto& process : found) ids.push_back(process.pid);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{12, 13, 345}));
  EXPECT_EQ(Alerts::listProcessIds({found[0], found[2]}), "12, 345");
  EXPECT_EQ(Alerts::listProcessIds({}), "");
}

TEST(ProcessManagerTest, OnlyServersOnTheSameFolderOrPortsCollide) {
  test::ScratchFolder scratch("collide");
  const auto own = (scratch.path() / "mine").string();
  const auto other = (scratch.path() / "theirs").string();
  std::filesystem::create_directories(scratch.path() / "props");
  std::ofstream(scratch.path() / "props" / "application.properties") << "http.ssl-port=8443\n";
  using Env = std::vector<std::pair<std::string, std::string>>;
  const Env otherPorts{{"http.port", "9080"}, {"http.ssl-port", "9443"}};
  auto with = [](Env env, std::pair<std::string, std::string> entry) {
    env.push_back(std::move(entry));
    return env;
  };
  struct Case {
    const char* name;
    ProcessDetails details;
    std::vector<ListeningSocket> sockets;
    bool collides;
  };
  const Case cases[] = {
      {"same folder by its key",
       {1000, with(otherPorts, {"tavosuite.user-dir", own}), "/", std::vector<int>{}},
       {},
       true},
      {"same folder by the upper-case form",
       {1000, with(otherPorts, {"TAVOSUITE_USER_DIR", own + "/../mine/."}), "/", std::vector<int>{}},
       {},
       true},
      {"same folder as its working folder", {1000, otherPorts, own, std::vector<int>{}}, {}, true},
      {"relative folder below its working folder",
       {1000, with(otherPorts, {"tavosuite.user-dir", "mine"}), scratch.path(), std::vector<int>{}},
       {},
       true},
      {"another folder on the default ports",
       {1000, Env{{"tavosuite.user-dir", other}}, "/", std::vector<int>{}},
       {},
       true},
      {"another folder on other ports",
       {1000, with(otherPorts, {"tavosuite.user-dir", other}), "/", std::vector<int>{}},
       {{8080, 1000}},
       false},
      {"configured elsewhere but listening on ours",
       {1000, with(otherPorts, {"tavosuite.user-dir", other}), "/", std::vector<int>{9080, 8443}},
       {},
       true},
      {"its properties file names our port",
       {1000, Env{{"tavosuite.user-dir", other}, {"http.port", "9080"}}, scratch.path() / "props", std::vector<int>{}},
       {},
       true},
      {"another user's server on other ports", {1001, std::nullopt, std::nullopt, std::nullopt}, {{9080, 1001}}, false},
      {"another user's server on our port", {1001, std::nullopt, std::nullopt, std::nullopt}, {{8080, 1001}}, true},
      {"our port held by a third user", {1001, std::nullopt, std::nullopt, std::nullopt}, {{8080, 1002}}, false},
      {"nothing visible", {}, {{8080, 1001}}, false},
  };
  for (const auto& c : cases) {
    test::FakeProcessTable table;
    table.entries.push_back({{1, 100, "/opt/tavo/scenovaxServer-runner"}});  // the launcher itself
    table.entries.push_back({{12, 100, "/opt/tavo/scenovaxServer-runner"}, true, false, false, 0, 0, c.details});
    table.entries.push_back({{13, 100, "/usr/bin/python3"}, true, false, false, 0, 0, c.details});
    table.sockets = c.sockets;
    auto found = ProcessManager::findCollidingServers(table, {"scenovaxServer", "tavoServer"}, {own, {8080, 8443}});
    EXPECT_EQ(found.size(), c.collides ? 1u : 0u) << c.name;
    if (!found.empty()) {
      EXPECT_EQ(found[0].pid, 12) << c.name;
    }
  }
}

TEST(ProcessManagerTest, TerminationEscalatesOnlyWhenNeeded) {
  struct Case {
    const char* name;
    bool alreadyGone;
    bool survivesTerm;
    bool survivesKill;
    bool result;
    int termRequests;
    int killRequests;
  };
  const Case cases[] = {
      {"gone before", true, false, false, true, 0, 0},
      {"ends on TERM", false, false, false, true, 1, 0},
      {"needs KILL", false, true, false, true, 1, 1},
      {"survives all", false, true, true, false, 1, 1},
  };
  for (const auto& c : cases) {
    test::FakeProcessTable table;
    table.entries.push_back({{7, 1, "/x/tavoServer"}, !c.alreadyGone, c.survivesTerm, c.survivesKill});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ProcessManager::terminate(table, table.entries[0].handle, milliseconds(300)), c.result) << c.name;
    EXPECT_EQ(table.entries[0].termRequests, c.termRequests) << c.name;
    EXPECT_EQ(table.entries[0].killRequests, c.killRequests) << c.name;
    if (c.survivesTerm) {
      EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(300)) << c.name;
    }
  }
}

TEST(ProcessManagerTest, AReusedPidIsNotTheSameProcess) {
  test::FakeProcessTable table;
  table.entries.push_back({{7, 2, "/x/tavoServer"}});
  EXPECT_TRUE(ProcessManager::terminate(table, {7, 1, "/x/tavoServer"}, milliseconds(100)));
  EXPECT_EQ(table.entries[0].termRequests, 0);
}

}  // namespace
}  // namespace tavo::launcher
