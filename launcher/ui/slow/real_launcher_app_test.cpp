// The launcher's application object over the real server of bin/, with user data and preferences in scratch
// folders, free ports and no mDNS.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "launcher/ui/main_window.h"
#include "launcher/ui/ui_test_support.h"
#include "net/http_client.h"

namespace tavo::launcher::ui {
namespace {

using namespace std::chrono_literals;
using tavo::launcher::test::LogCapture;
using tavo::launcher::test::readText;

// With a user in user.properties the API refuses the launcher's shutdown request, as it must: one close still
// ends the server, in order (its own "Stopped" line, exit code 0, and a next start that finds no crash), and then
// the launcher.
TEST(RealLauncherAppTest, OneCloseEndsAServerWithCredentialsInOrderAndThenTheLauncher) {
  test::LauncherRig rig;
  const auto data = rig.scratch.path() / "data";
  std::filesystem::create_directories(data);
  std::ofstream(data / "user.properties") << "admin=secret";
  rig.system.executable = std::filesystem::path(TAVO_SERVER_BINARY).parent_path() / "ScenovaxStarter";
  rig.system.env = {{"PATH", "/usr/bin:/bin"},
                    {"tavosuite.preferences-dir", (rig.scratch.path() / "prefs").string()},
                    {"tavosuite.mdns.enabled", "false"},
                    {"http.host", "127.0.0.1"}};
  rig.store.node(Config::kNodePath).put("userDataDirectory", data.string());
  rig.delays.shutdownWait = WatcherDelays{}.shutdownWait;
  rig.realQuit = true;
  const auto serverLog = data / "logs" / "logs.log";

  // One run of the launcher, from its start to one close of its window.
  auto runUntilOneClose = [&] {
    LogCapture log;
    auto app = rig.makeApp();
    app->start();
    ASSERT_TRUE(test::processUntil([&] { return app->watcher().runningProperty().get(); }, 60000)) << log.text();
    auto server = app->watcher().getProcess();
    net::HttpClient client;
    net::HttpRequest version;
    version.uri = "http://127.0.0.1:" + std::to_string(app->watcher().actualHttpPort()) + "/api/system/version";
    EXPECT_EQ(client.send(version).status, 401) << "credentials are in force";

    EXPECT_EQ(test::closeOnceAndRun(*app), 0) << "the launcher still ran 30 s after one close";
    EXPECT_TRUE(app->watcher().hasEndedGracefully());
    EXPECT_EQ(server->waitFor(10s), 0) << "the server's orderly stop ends with 0";
    EXPECT_TRUE(log.contains("Server response: 401 Unauthorized")) << log.text();
    // The answer expected with credentials in force: no ERROR for it.
    EXPECT_TRUE(log.contains("Server refused the shutdown request")) << log.text();
    EXPECT_FALSE(log.contains("Server shutdown request failed")) << log.text();
    EXPECT_FALSE(log.contains("Server still running, destroying forcibly...")) << log.text();
  };

  ASSERT_NO_FATAL_FAILURE(runUntilOneClose());
  const auto firstRun = readText(serverLog);
  EXPECT_NE(firstRun.find("Blocked REST request because no credentials were provided."), std::string::npos);
  EXPECT_NE(firstRun.find("INFO  [tavo.app] (main) Stopped\n"), std::string::npos) << firstRun;

  ASSERT_NO_FATAL_FAILURE(runUntilOneClose());
  const auto secondRun = readText(serverLog).substr(firstRun.size());
  EXPECT_NE(secondRun.find("Last shutdown was graceful."), std::string::npos) << secondRun;
  EXPECT_EQ(secondRun.find("Last shutdown was not graceful"), std::string::npos);
}

}  // namespace
}  // namespace tavo::launcher::ui
