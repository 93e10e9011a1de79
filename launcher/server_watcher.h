#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging.h"
#include "core/mutex.h"
#include "launcher/launcher_settings.h"
#include "launcher/observable.h"
#include "launcher/platform/child_process.h"
#include "launcher/platform/process_table.h"
#include "launcher/platform/system_info.h"
#include "runtime/thread.h"

namespace tavo::launcher {

class Alerts;
class Config;
class UiBridge;

// Every wait of the watcher, in one place so tests can shorten them.
struct WatcherDelays {
  std::chrono::milliseconds afterErrors{10'000};      // a crash that printed errors
  std::chrono::milliseconds afterIoError{5'000};      // the start or the reading failed
  std::chrono::milliseconds shutdownWait{5'000};      // each wait for the server to end after a request
  std::chrono::milliseconds minStartInterval{1'000};  // between two starts, so an instant crash cannot spin
  std::chrono::milliseconds instanceTermination{5'000};
  std::chrono::milliseconds shutdownConnect{2'000};
  std::chrono::milliseconds shutdownAnswer{5'000};
};

// What the watcher works with; the composition root (or a test) fills it.
struct WatcherContext {
  Config& config;
  UiBridge& bridge;
  Alerts& alerts;
  const SystemInfo& system;
  ProcessTable& processes;
  LauncherSettings settings;
  WatcherDelays delays;
  // Ends the application; runs on the GUI thread.
  std::function<void()> quitApplication;
  // The first start line of this launcher run, on the watcher thread (the update check starts here).
  std::function<void(const std::string& startLine)> onFirstStartLine;
  // Where each console line goes, "S " + line; stdout unless a test catches it.
  std::function<void(std::string_view line)> echo;
};

// How the server answered the shutdown request.
enum class ShutdownReply {
  taken,    // 2xx: it stops by itself
  refused,  // 401: credentials are in force, and the launcher has no login
  failed,   // no answer, another status, or cancelled
  noPort,   // not sent: the server has not logged its start line, so its port is not known
};

// The launcher's one watcher of the server: finds it, cleans the user-data folder once, checks for other running
// servers, starts the server, echoes and parses its console and decides after each end whether to start it
// again at once, after a pause, after the user's Restart, or to end the launcher. It owns the state the window
// shows, changed only on the GUI thread through the bridge.
class ServerWatcher {
 public:
  static constexpr const char* kStartMarker = "started in";

  explicit ServerWatcher(WatcherContext context);
  ~ServerWatcher();
  ServerWatcher(const ServerWatcher&) = delete;
  ServerWatcher& operator=(const ServerWatcher&) = delete;

  // Starts the watcher thread; once only.
  void start();
  // Stops the waits of the watcher thread and of every restarter and stopper (a shutdown request in flight
  // included): the watcher ends the server forcibly (without waiting) and ends.
  void interrupt();
  // Waits for the watcher and every restarter and stopper thread; false when one still runs after `timeout`.
  bool join(std::chrono::nanoseconds timeout = std::chrono::nanoseconds::max());

  // Window state (GUI thread).
  Observable<std::string>& statusProperty() { return status_; }
  Observable<bool>& runningProperty() { return running_; }
  Observable<bool>& errorProperty() { return error_; }
  Observable<bool>& restartRequiredProperty() { return restartRequired_; }
  Observable<int>& actualHttpsPortProperty() { return actualHttpsPort_; }
  Observable<std::string>& frontendUrlProperty() { return frontendUrl_; }
  std::string getFrontendUrl() const { return frontendUrl_.get(); }
  int actualHttpPort() const { return actualHttpPort_.load(); }

  // Any thread.
  std::shared_ptr<ChildProcess> getProcess() const;
  bool hasEndedGracefully() const { return endedGracefully_.load(); }
  // Stops the server on a "restarter" thread and runs `action` (may be empty) on the watcher thread while it
  // is stopped, before the next start. Returns at once.
  void restartProcess(std::function<void()> action);
  // The user's Restart after a database crash; nothing when no such wait is pending.
  void restartAfterCrash();
  void setShouldStop(bool stop);

  // POST /api/system/shutdown to the server's actual HTTP port; none before the server has said its port.
  // Failures are logged, never raised; a stop of the calling thread's token cancels the request.
  [[nodiscard]] ShutdownReply sendShutdownRequest();
  // The window's stop; returns at once. Sets shouldStop, so no server is started from now on and the pauses
  // between starts end, then sends the shutdown request from a "stopper" thread. When the server does not take
  // it (refused while credentials are in force, or unreachable), SIGTERM, on which the server stops in order as
  // on the request, then SIGKILL after shutdownWait. The watcher ends the launcher once no server runs, whatever
  // it was doing: starting one, pausing between starts, or ended already.
  void shutDownServer();
  // SIGTERM, up to 5 s, then SIGKILL.
  void shutdownForcefully();

 private:
  static constexpr const char* kRequestNotTaken =
      "Server did not take the shutdown request, asking its process to stop...";
  static constexpr const char* kRequestRefused =
      "Server refused the shutdown request, since credentials are in force and the launcher has no login; asking "
      "its process to stop instead...";
  static constexpr const char* kNoPortYet =
      "Server has not said its port yet, so no shutdown request can be sent; asking its process to stop...";

  struct ErrorText {
    void append(const std::string& message);
    std::string joined() const;
    std::deque<std::string> messages;
    std::size_t bytes = 0;
  };

  void run();
  void watch();
  bool runServerAndWait(const std::filesystem::path& executable);
  // The process of one start, or nullptr when the launcher is closing: under the lock that a close reads the
  // process by, so a close either finds this server or keeps it from starting.
  std::shared_ptr<ChildProcess> startUnlessStopping(const ChildProcessOptions& options);
  bool afterServerEnded(ChildProcess& process, const ErrorText& errors, bool databaseCrash);
  // True: look again. Servers that would collide with this one are offered for termination when `mayAsk`.
  bool checkForExistingInstances(const std::filesystem::path& executable, bool mayAsk);
  bool waitForManualRestart();
  void readConsole(ChildProcess& process, const std::filesystem::path& executable,
                   const std::filesystem::path& databaseFile, ErrorText& errors, bool& databaseCrash);
  void updateState(std::string status, bool running, bool error);
  void updateActualPorts(int http, int https);
  void postQuit();
  // Once per launcher run, whoever gets there first: the watcher on a server's end, or on leaving after a close.
  void endLauncher();
  // Waits `pause`, or less when the launcher closes meanwhile; true when it is closing.
  bool pauseUnlessStopping(std::chrono::milliseconds pause);
  void waitBeforeStart();
  // The stopper's part of shutDownServer.
  void stopForClose();
  // The line that says the request was not taken and the process is asked to stop instead.
  static const char* notTakenLine(ShutdownReply reply);
  void doRestart(const std::shared_ptr<ChildProcess>& process);
  // SIGTERM, then up to shutdownWait for the end; true when the process ended.
  bool terminateWithin(ChildProcess& process);
  void startWorker(const char* name, std::function<void()> work);

  WatcherContext context_;
  core::Logger logger_{"launcher.WatcherThread"};

  // GUI thread only (written through jobs of the bridge).
  Observable<std::string> status_{"Loading..."};
  Observable<bool> running_{false};
  Observable<bool> error_{false};
  Observable<bool> restartRequired_{false};
  Observable<int> actualHttpsPort_{0};
  Observable<std::string> frontendUrl_{"https://localhost:0"};

  // Any thread.
  std::atomic<int> actualHttpPort_{0};
  std::atomic<bool> restartRequested_{false};
  std::atomic<bool> shouldStop_{false};
  std::atomic<bool> endedGracefully_{false};
  std::atomic<bool> finished_{false};  // the watcher thread has left its loop for good
  mutable core::Mutex processMutex_;
  std::shared_ptr<ChildProcess> process_ TAVO_GUARDED_BY(processMutex_);
  std::function<void()> actionBeforeRestart_ TAVO_GUARDED_BY(processMutex_);

  core::Mutex restartLock_;
  std::condition_variable_any restartChanged_;
  bool manualRestartRequested_ TAVO_GUARDED_BY(restartLock_) = false;
  bool waitingForManualRestart_ TAVO_GUARDED_BY(restartLock_) = false;

  // Watcher thread only.
  bool updateCheckStarted_ = false;
  std::optional<std::chrono::steady_clock::time_point> lastStart_;

  core::Mutex threadsMutex_;
  // The restarter and stopper threads.
  std::vector<std::unique_ptr<runtime::Thread>> workers_ TAVO_GUARDED_BY(threadsMutex_);
  runtime::Thread thread_;
};

}  // namespace tavo::launcher
