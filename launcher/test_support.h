/*
 * Lets tests run launcher code without a desktop, real processes or the machine's own environment.
 * Each double answers from state the test fills in, and several keep a trace to check afterwards,
 * such as dialog calls, termination counters or log text. ScriptedDialogs and FakeProcessTable
 * lock a mutex inside their methods, but their public fields are reached without it, so a test
 * sets those up before other threads start calling. ThreadBridge supplies the thread that plays
 * the GUI.
 */
#pragma once

// Test doubles of the launcher's peers: a system to pose as, a GUI thread of the test's own, scripted dialogs,
// a process table of chosen entries, and a capture of the log.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/logging.h"
#include "launcher/launcher_dialogs.h"
#include "launcher/platform/process_table.h"
#include "launcher/platform/system_info.h"
#include "launcher/ui_bridge.h"
#include "testing/free_port.h"

namespace tavo::launcher::test {

// A port no one listens on right now.
inline int freePort() {
  return tavo::testing::freeLoopbackPort();
}

// Plain fields answer the queries; an unset home directory and an absent variable both come back
// as nullopt, so a test can pose as a system that lacks them.
struct FakeSystemInfo final : SystemInfo {
  std::string os = "Linux";
  std::map<std::string, std::string> env;
  std::optional<std::string> home;
  std::filesystem::path executable = "/nowhere/ScenovaxStarter";

  std::string osName() const override { return os; }
  std::optional<std::string> environment(std::string_view name) const override {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  EnvironmentEntries environmentEntries() const override { return {env.begin(), env.end()}; }
  std::optional<std::string> homeDirectory() const override { return home; }
  std::filesystem::path ownExecutable() const override { return executable; }
};

// The GUI thread of a test: a thread that runs posted jobs in order.
class ThreadBridge final : public UiBridge {
 public:
  ThreadBridge() : thread_([this] { loop(); }) {}
  // close() comes first, while the thread is still there to serve the queue. Jobs still queued run
  // before the join returns, because loop() leaves only once the queue is empty.
  ~ThreadBridge() override {
    close();
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  bool isGuiThread() const override { return std::this_thread::get_id() == thread_.get_id(); }
  // Waits until every job posted so far has run.
  void drain() {
    // Posts a marker job and blocks until it has run; the queue is first in, first out, so the
    // jobs before it are done by then. Calling this on the bridge's own thread would block
    // forever, as that thread could never reach the marker.
    std::mutex doneMutex;
    std::condition_variable done;
    bool ran = false;
    enqueue([&] {
      // Notifying under the lock keeps drain() from returning, and its locals from ending, while
      // this job still uses them.
      std::lock_guard lock(doneMutex);
      ran = true;
      done.notify_all();
    });
    std::unique_lock lock(doneMutex);
    done.wait(lock, [&] { return ran; });
  }

 protected:
  void enqueue(std::function<void()> job) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
  }

 private:
  void loop() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs outside the lock, so a job may post further jobs without blocking on mutex_.
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  // Declared last: the thread starts in the constructor and uses the members above at once, so
  // they must exist before it.
  std::thread thread_;
};

// Dialogs answered from a script; each call is recorded with the text it showed.
class ScriptedDialogs final : public LauncherDialogs {
 public:
  void showError(const std::string& message) override { record("error: " + message); }
  void showPlainError(const std::string& message) override { record("plain error: " + message); }
  std::optional<bool> askIfExistingInstanceShouldBeKilled(const std::string& content) override {
    // record() takes and releases the mutex itself, so it has to come before the lock below; the
    // mutex is not recursive.
    record("kill? " + content);
    std::lock_guard lock(mutex_);
    // An exhausted script answers false, the reply of the Ignore button; a scripted nullopt stands
    // for "Check again".
    if (killAnswers.empty()) return false;
    auto answer = killAnswers.front();
    killAnswers.pop_front();
    // Called with the mutex held, so the hook must not call back into this object's methods.
    if (onKillQuestion) onKillQuestion();
    return answer;
  }
  std::optional<bool> askShouldDownloadNewVersion(const std::string& content, bool automaticOffered) override {
    record(std::string("update? ") + (automaticOffered ? "[automatic] " : "") + content);
    std::lock_guard lock(mutex_);
    if (updateAnswers.empty()) return std::nullopt;
    auto answer = updateAnswers.front();
    updateAnswers.pop_front();
    return answer;
  }
  WindowHandle findOwnerWindow() override {
    record("owner?");
    if (failOwnerLookup) throw std::runtime_error("no windows");
    return nullptr;
  }
  void showDownloadProgress(WindowHandle, const std::string& title, const std::string& header,
                            std::shared_ptr<DownloadTask> task) override {
    record("progress: " + title + " | " + header);
    std::lock_guard lock(mutex_);
    tasks.push_back(std::move(task));
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::shared_ptr<DownloadTask>> shownTasks() const {
    std::lock_guard lock(mutex_);
    return tasks;
  }

  std::deque<std::optional<bool>> killAnswers;
  std::deque<std::optional<bool>> updateAnswers;
  std::function<void()> onKillQuestion;
  bool failOwnerLookup = false;

 private:
  void record(std::string text) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(text));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::shared_ptr<DownloadTask>> tasks;
};

// A process table of the test's own processes; liveness and signals act on the entries.
class FakeProcessTable final : public ProcessTable {
 public:
  // One process and how it reacts. With survivesTerm set, requestTermination() raises termRequests
  // to 1 and leaves alive true; a following forceTermination() raises killRequests to 1 and clears
  // alive. Ended entries stay in the list, so their counters can still be read.
  struct Entry {
    ProcessHandle handle;
    bool alive = true;
    bool survivesTerm = false;
    bool survivesKill = false;
    int termRequests = 0;
    int killRequests = 0;
    ProcessDetails details{};
  };

  std::int64_t ownPid() const override { return 1; }
  std::vector<ProcessHandle> snapshot() const override {
    std::lock_guard lock(mutex_);
    std::vector<ProcessHandle> handles;
    for (const auto& entry : entries) {
      if (entry.alive) handles.push_back(entry.handle);
    }
    return handles;
  }
  bool isAlive(const ProcessHandle& process) const override {
    std::lock_guard lock(mutex_);
    auto* entry = find(process);
    return entry != nullptr && entry->alive;
  }
  ProcessDetails details(const ProcessHandle& process) const override {
    std::lock_guard lock(mutex_);
    auto* entry = find(process);
    return entry != nullptr && entry->alive ? entry->details : ProcessDetails{};
  }
  std::vector<ListeningSocket> listeningSockets() const override {
    std::lock_guard lock(mutex_);
    return sockets;
  }
  void requestTermination(const ProcessHandle& process) override {
    std::lock_guard lock(mutex_);
    if (auto* entry = find(process)) {
      ++entry->termRequests;
      if (!entry->survivesTerm) entry->alive = false;
    }
  }
  void forceTermination(const ProcessHandle& process) override {
    std::lock_guard lock(mutex_);
    if (auto* entry = find(process)) {
      ++entry->killRequests;
      if (!entry->survivesKill) entry->alive = false;
    }
  }
  void endAll() {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries) entry.alive = false;
  }

  std::vector<Entry> entries;
  std::vector<ListeningSocket> sockets;

 private:
  const Entry* find(const ProcessHandle& process) const {
    for (const auto& entry : entries) {
      // Both fields must match: a handle with pid 40 but another start time counts as a different
      // process, as after a pid was reused.
      if (entry.handle.pid == process.pid && entry.handle.startTime == process.startTime) return &entry;
    }
    return nullptr;
  }
  Entry* find(const ProcessHandle& process) {
    return const_cast<Entry*>(static_cast<const FakeProcessTable*>(this)->find(process));
  }
  mutable std::mutex mutex_;
};

// Collects log text while the object lives, by handing a stream-backed sink to
// core::setExtraLogSink and passing null on destruction.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) { core::setExtraLogSink(sink_); }
  ~LogCapture() { core::setExtraLogSink(nullptr); }
  std::string text() const {
    sink_->flush();
    return text_.str();
  }
  bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

 private:
  // Declared before sink_, because the sink keeps a reference to this stream and the stream has to
  // outlast it.
  std::ostringstream text_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch folder removed at the end of the test.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name) {
    // The process id separates test programs running at once and the counter separates folders
    // within one: "x" in process 70 gives tavo-launcher-x-70-0, then tavo-launcher-x-70-1.
    // remove_all clears leftovers of an earlier process with the same id.
    path_ = std::filesystem::temp_directory_path() /
            ("tavo-launcher-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // A test may have taken away its own rights to the folder, which would make the removal fail.
    // The error_code overloads keep filesystem errors from being thrown out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static std::atomic<int>& counter() {
    static std::atomic<int> value{0};
    return value;
  }
  std::filesystem::path path_;
};

}  // namespace tavo::launcher::test
