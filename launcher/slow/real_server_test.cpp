/*
 * Runs the real server under the watcher and checks what can be seen from outside: the process
 * environment, the database file, the echoed log lines and the exit status. Each test first waits
 * with eventually() until the server runs, because the later checks read its process or its
 * output.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "launcher/watcher_fixture.h"

namespace tavo::launcher {
namespace {

using namespace std::chrono_literals;
using test::eventually;

// The watcher starts the real server as the launcher in bin/ would: found beside it, with the launcher's
// environment entries, on free ports, with user data and preferences in scratch folders and no mDNS.
class RealServerTest : public test::WatcherFixture {
 protected:
  RealServerTest() {
    system_.executable = std::filesystem::path(TAVO_SERVER_BINARY).parent_path() / "ScenovaxStarter";
    system_.env["tavosuite.preferences-dir"] = (scratch_.path() / "prefs").string();
    system_.env["tavosuite.mdns.enabled"] = "false";
    system_.env["http.host"] = "127.0.0.1";
  }
  bool running() {
    return onGui([&] { return watcher().runningProperty().get(); });
  }
};

TEST_F(RealServerTest, StartsEchoesRestartsAfterKillAndStopsOnRequest) {
  start();
  ASSERT_TRUE(eventually([&] { return running(); }, 60s));
  // Kept so that the restarted process can be told from this one after the kill.
  auto first = watcher().getProcess();
  // Linux separates the entries in this file with NUL bytes. They become line breaks, so searching
  // for entry + "\n" matches an entry up to its end: a port of 8080 is not found in
  // "http.port=80801".
  auto environ = test::readText("/proc/" + std::to_string(first->pid()) + "/environ");
  std::replace(environ.begin(), environ.end(), '\0', '\n');
  const auto data = (scratch_.path() / "data").string();
  for (const auto& entry : {"db.path=" + data + "/projects", "tavosuite.user-dir=" + data,
                            "http.port=" + std::to_string(config_.httpPortProperty().get()),
                            "http.ssl-port=" + std::to_string(config_.httpsPortProperty().get())}) {
    EXPECT_NE(environ.find(entry + "\n"), std::string::npos) << entry;
  }
  // db.path ends in "projects"; the file on disk carries the extension .db as well.
  EXPECT_TRUE(std::filesystem::exists(scratch_.path() / "data" / "projects.db"));
  auto lines = echoes();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("started in") != std::string::npos; }));
  EXPECT_EQ(onGui([&] { return watcher().getFrontendUrl(); }),
            "https://localhost:" + std::to_string(config_.httpsPortProperty().get()));

  ::kill(first->pid(), SIGKILL);
  // Just after the kill the property may still say running for the old process, so a new process
  // is required too.
  ASSERT_TRUE(eventually([&] { return watcher().getProcess() != first && running(); }, 60s));
  // 137 is 128 + 9, the number of SIGKILL.
  EXPECT_TRUE(statusSeen("TavoSuite terminated with exit code 137. Restarting..."));

  // The flag is set before the request: as the kill above shows, an exit without it leads to a
  // restart.
  watcher().setShouldStop(true);
  EXPECT_EQ(watcher().sendShutdownRequest(), ShutdownReply::taken);
  ASSERT_TRUE(eventually([&] { return quit_.load(); }, 60s));
  EXPECT_TRUE(log_.contains("Server shutdown request sent"));
  EXPECT_EQ(watcher().getProcess()->waitFor(10s), 0);
}

// The GPU probe of the real server: with nvidia-smi on its search path the masked report is logged at start;
// without it one warning, and the tool is never tried again.
TEST_F(RealServerTest, LogsTheMaskedGpuReportOrOneWarningWithoutTheTool) {
  for (bool withTool : {true, false}) {
    SCOPED_TRACE(withTool ? "nvidia-smi on PATH" : "no nvidia-smi");
    // Each pass has its own folder, so the link made in the first is not in the second's. It
    // stands first on PATH and wins over a tool in /usr/bin.
    auto bin = scratch_.path() / (withTool ? "bin" : "empty");
    std::filesystem::create_directories(bin);
    if (withTool) std::filesystem::create_symlink(TAVO_FAKE_NVIDIA_SMI, bin / "nvidia-smi");
    system_.env["PATH"] = bin.string() + ":/usr/bin:/bin";
    start();
    ASSERT_TRUE(eventually([&] { return running(); }, 60s));
    auto lines = echoes();
    // Counts lines that contain the text, not occurrences, in the echoes taken once the server was
    // running.
    auto count = [&](const std::string& text) {
      return std::count_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    if (withTool) {
      EXPECT_EQ(count("nvidia-smi output:"), 1);
      EXPECT_EQ(count("NVIDIA GeForce RTX 4070"), 1);
      // Masking must drop these two process names, while the GPU's name and the server runner's
      // line stay in the log.
      EXPECT_EQ(count("explorer.exe"), 0);
      EXPECT_EQ(count("/usr/bin/python3"), 0);
      EXPECT_EQ(count("scenovaxServer-runner.exe"), 1);
    } else {
      EXPECT_EQ(count("Failed to run nvidia-smi. Disabling further attempts"), 1);
      EXPECT_EQ(count("nvidia-smi output:"), 0);
    }
    // Both passes share one fixture, so the watcher is reset before start() is called again.
    resetWatcher();
  }
}

}  // namespace
}  // namespace tavo::launcher
