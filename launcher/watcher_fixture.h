#pragma once

// A watcher over the fake server: a scratch installation (launcher folder with the fake as its server, a user-data
// folder), a test GUI thread, scripted dialogs, an empty process table and short delays.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/memory_preference_store.h"
#include "launcher/alerts.h"
#include "launcher/config.h"
#include "launcher/server_watcher.h"
#include "launcher/test_support.h"

namespace tavo::launcher::test {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

class WatcherFixture : public ::testing::Test {
 protected:
  WatcherFixture() : config_(store_.node(Config::kNodePath), "") {
    std::filesystem::create_directories(scratch_.path() / "app");
    serverPath_ = scratch_.path() / "app" / "scenovaxServer-runner";
    std::filesystem::copy_file(TAVO_FAKE_SERVER, serverPath_);
    system_.executable = scratch_.path() / "app" / "ScenovaxStarter";
    system_.home = (scratch_.path() / "home").string();
    system_.env = {{"PATH", "/usr/bin:/bin"}, {"FAKE_SERVER_SCRIPT", scriptPath().string()}};
    config_.userDataDirectoryProperty().set((scratch_.path() / "data").string());
    config_.httpPortProperty().set(freePort());
    config_.httpsPortProperty().set(freePort());
    delays_.afterErrors = std::chrono::milliseconds(800);
    delays_.afterIoError = std::chrono::milliseconds(300);
    delays_.shutdownWait = std::chrono::milliseconds(600);
    delays_.minStartInterval = std::chrono::milliseconds(300);
    delays_.instanceTermination = std::chrono::milliseconds(300);
    delays_.shutdownAnswer = std::chrono::milliseconds(800);
  }
  ~WatcherFixture() override { resetWatcher(); }

  // Ends the watcher and its server; a later watcher() makes a new one.
  void resetWatcher() {
    if (!watcher_) return;
    watcher_->interrupt();
    watcher_->join();
    if (auto process = watcher_->getProcess()) process->kill();
    // Jobs still queued name the watcher: let them run before it goes.
    bridge_.drain();
    watcher_.reset();
    std::lock_guard lock(mutex_);
    statuses_.clear();
    echoes_.clear();
    startLines_.clear();
    quit_ = false;
  }

  // A server as the table shows it that runs on this launcher's user-data folder.
  ProcessDetails onOurFolder() const {
    return {
        1000,
        std::vector<std::pair<std::string, std::string>>{
            {"tavosuite.user-dir", (scratch_.path() / "data").string()}, {"http.port", "1"}, {"http.ssl-port", "2"}},
        "/", std::vector<int>{}};
  }

  std::filesystem::path scriptPath() const { return scratch_.path() / "script"; }
  void script(const std::string& text) { std::ofstream(scriptPath()) << text; }
  int starts() const {
    int count = 0;
    std::ifstream(scriptPath().string() + ".count") >> count;
    return count;
  }
  std::string requests() const { return readText(scriptPath().string() + ".requests"); }

  ServerWatcher& watcher() {
    if (!watcher_) {
      watcher_ = std::make_unique<ServerWatcher>(WatcherContext{config_, bridge_, alerts_, system_, processes_,
                                                                LauncherSettings::fromEntries({}), delays_,
                                                                [this] { quit_ = true; },
                                                                [this](const std::string& line) {
                                                                  {
                                                                    std::lock_guard lock(mutex_);
                                                                    startLines_.push_back(line);
                                                                  }
                                                                  if (onFirstStartLine_) onFirstStartLine_(line);
                                                                },
                                                                [this](std::string_view line) {
                                                                  std::lock_guard lock(mutex_);
                                                                  echoes_.emplace_back(line);
                                                                }});
      watcher_->statusProperty().subscribe([this](const std::string&, const std::string& status) {
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
      });
    }
    return *watcher_;
  }
  void start() { watcher().start(); }

  bool statusSeen(const std::string& status) {
    std::lock_guard lock(mutex_);
    return std::find(statuses_.begin(), statuses_.end(), status) != statuses_.end();
  }
  std::vector<std::string> statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<std::string> echoes() {
    std::lock_guard lock(mutex_);
    return echoes_;
  }
  std::vector<std::string> startLines() {
    std::lock_guard lock(mutex_);
    return startLines_;
  }
  // Values of the GUI thread, read there.
  template <typename Read>
  auto onGui(Read read) {
    return bridge_.invokeAndWait(read);
  }

  ScratchFolder scratch_{"watcher"};
  std::filesystem::path serverPath_;
  FakeSystemInfo system_;
  core::MemoryPreferenceStore store_;
  Config config_;
  ThreadBridge bridge_;
  ScriptedDialogs dialogs_;
  Alerts alerts_{bridge_, dialogs_};
  FakeProcessTable processes_;
  WatcherDelays delays_;
  std::atomic<bool> quit_{false};
  LogCapture log_;
  // Also called with the first start line, on the watcher thread.
  std::function<void(const std::string&)> onFirstStartLine_;

  std::mutex mutex_;
  std::vector<std::string> statuses_;
  std::vector<std::string> echoes_;
  std::vector<std::string> startLines_;
  std::unique_ptr<ServerWatcher> watcher_;
};

}  // namespace tavo::launcher::test
