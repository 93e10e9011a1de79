#include "launcher/process_manager.h"

#include <gtest/gtest.h>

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
