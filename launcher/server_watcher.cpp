#include "launcher/server_watcher.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/interruption.h"
#include "core/mutex.h"
#include "launcher/alerts.h"
#include "launcher/config.h"
#include "launcher/console_echo.h"
#include "launcher/file_helper.h"
#include "launcher/launch_environment.h"
#include "launcher/line_reader.h"
#include "launcher/log_parser.h"
#include "launcher/process_manager.h"
#include "launcher/ui_bridge.h"
#include "launcher/user_data_cleaner.h"

namespace tavo::launcher {
namespace {

// The status shows the newest errors of one run; older ones give way beyond this.
constexpr std::size_t kMaxErrorTextBytes = 16 * 1024;

// "10", "0.8": a pause as a log line says it.
std::string secondsText(std::chrono::milliseconds pause) {
  auto tenths = (pause.count() + 50) / 100;
  auto text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text;
}

std::string trimWhitespace(const std::string& text) {
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
  auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
  return begin < end ? std::string(begin, end) : std::string();
}

}  // namespace

void ServerWatcher::ErrorText::append(const std::string& message) {
  messages.push_back(message.substr(0, kMaxErrorTextBytes - 1));
  bytes += messages.back().size() + 1;
  while (bytes > kMaxErrorTextBytes && messages.size() > 1) {
    bytes -= messages.front().size() + 1;
    messages.pop_front();
  }
}

std::string ServerWatcher::ErrorText::joined() const {
  std::string text;
  for (const auto& message : messages) text += message + "\n";
  return text;
}

ServerWatcher::ServerWatcher(WatcherContext context) : context_(std::move(context)) {
  if (!context_.echo) context_.echo = echoToStdout;
  actualHttpsPort_.subscribe([this](int, int port) { frontendUrl_.set("https://localhost:" + std::to_string(port)); });
}

ServerWatcher::~ServerWatcher() {
  interrupt();
  join();
}

void ServerWatcher::start() {
  thread_ = runtime::Thread("WatcherThread", [this] { run(); });
}

void ServerWatcher::interrupt() {
  thread_.requestStop();
  std::lock_guard lock(threadsMutex_);
  for (auto& worker : workers_) worker->requestStop();
}

bool ServerWatcher::join(std::chrono::nanoseconds timeout) {
  auto deadline = core::deadlineAfter(timeout);
  std::vector<std::unique_ptr<runtime::Thread>> workers;
  {
    std::lock_guard lock(threadsMutex_);
    workers.swap(workers_);
  }
  bool allEnded = true;
  for (auto& worker : workers) {
    allEnded = worker->join(deadline - std::chrono::steady_clock::now()) && allEnded;
  }
  if (!allEnded) {
    std::lock_guard lock(threadsMutex_);
    for (auto& worker : workers) workers_.push_back(std::move(worker));
  }
  return thread_.join(deadline - std::chrono::steady_clock::now()) && allEnded;
}

std::shared_ptr<ChildProcess> ServerWatcher::getProcess() const {
  std::lock_guard lock(processMutex_);
  return process_;
}

void ServerWatcher::updateState(std::string status, bool running, bool error) {
  context_.bridge.post([this, status = std::move(status), running, error] {
    running_.set(running);
    error_.set(error);
    status_.set(status);
  });
}

void ServerWatcher::updateActualPorts(int http, int https) {
  context_.bridge.post([this, http, https] {
    actualHttpPort_.store(http);
    actualHttpsPort_.set(https);
  });
}

void ServerWatcher::postQuit() {
  context_.bridge.post([this] {
    if (context_.quitApplication) context_.quitApplication();
  });
}

void ServerWatcher::endLauncher() {
  if (!endedGracefully_.exchange(true)) postQuit();
}

void ServerWatcher::run() {
  watch();
  finished_.store(true);
  // A close that found no server running (none started yet, or a pause between two starts): nothing else ends
  // the launcher. Not after interrupt(), whose caller ends it.
  if (shouldStop_.load() && !core::isInterrupted() && !endedGracefully_.load()) {
    logger_.info("Stopped on our command with no server running. Exiting...");
    endLauncher();
  }
}

void ServerWatcher::watch() {
  logger_.info("Looking for server executable");
  auto executable = FileHelper::findServerExecutable(context_.system);
  if (!executable) {
    updateState("Could not find the server executable. Please check that your installation is complete and restart.",
                false, true);
    return;
  }
  try {
    {
      std::lock_guard lock(processMutex_);
      process_.reset();
    }
    updateState("Cleaning up user data...", false, false);
    UserDataCleaner(context_.config, context_.system).clean();
    // Someone answers a question before the first start and after a restart they asked for; a server that
    // ended by itself is started again unattended.
    bool mayAsk = true;
    while (!shouldStop_.load()) {
      if (checkForExistingInstances(*executable, mayAsk)) continue;
      restartRequested_.store(false);
      if (runServerAndWait(*executable)) break;
      mayAsk = restartRequested_.load();
      std::function<void()> action;
      {
        std::lock_guard lock(processMutex_);
        action = std::exchange(actionBeforeRestart_, nullptr);
      }
      if (action) {
        logger_.info("Executing action before starting server again");
        action();
      }
    }
  } catch (const core::InterruptedError& e) {
    logger_.warn("Interrupted while waiting for server to finish: %s", e.what());
  } catch (const std::exception& e) {
    logger_.error("Failed to wait for server to finish. Cause: %s", e.what());
    try {
      context_.alerts.showError(std::string("An unexpected error happened: ") + e.what() + "\nPlease contact support.",
                                true);
    } catch (const core::InterruptedError&) {
      // the launcher is closing
    } catch (const std::exception& dialogError) {
      logger_.error("Failed to show error dialog. Cause: %s", dialogError.what());
    }
  }
  if (getProcess()) {
    logger_.info("Destroying server process");
    shutdownForcefully();
  }
}

bool ServerWatcher::checkForExistingInstances(const std::filesystem::path& executable, bool mayAsk) {
  const ServerFootprint own{serverUserDataFolder(context_.system, context_.config, executable),
                            {context_.config.httpPortProperty().get(), context_.config.httpsPortProperty().get()}};
  auto found = ProcessManager::findCollidingServers(context_.processes, FileHelper::serverBaseNames(), own);
  if (found.empty()) {
    logger_.info("No existing instances found");
    return false;
  }
  if (!mayAsk) {
    logger_.warn("Restarting beside running instance(s) with process id(s) %s on the same user-data folder or ports",
                 Alerts::listProcessIds(found));
    return false;
  }
  auto answer = context_.alerts.askIfExistingInstanceShouldBeKilled(found);
  if (!answer) {
    logger_.info("User cancelled existing instance check, retrying");
    return true;
  }
  if (!*answer) {
    logger_.info("User chose not to kill existing instance");
    return false;
  }
  logger_.info("Killing existing instance");
  std::vector<ProcessHandle> survivors;
  for (const auto& process : found) {
    if (!ProcessManager::terminate(context_.processes, process, context_.delays.instanceTermination)) {
      survivors.push_back(process);
    }
  }
  if (!survivors.empty()) context_.alerts.showFailedToKillRunningInstance(survivors);
  return false;
}

bool ServerWatcher::pauseUnlessStopping(std::chrono::milliseconds pause) {
  core::MutexLock lock(restartLock_);
  return core::waitUntilInterruptible(restartChanged_, lock.native(), core::deadlineAfter(pause),
                                      [this] { return shouldStop_.load(); });
}

void ServerWatcher::waitBeforeStart() {
  if (!lastStart_) return;
  auto earliest = *lastStart_ + context_.delays.minStartInterval;
  auto now = std::chrono::steady_clock::now();
  if (now < earliest) pauseUnlessStopping(std::chrono::ceil<std::chrono::milliseconds>(earliest - now));
}

std::shared_ptr<ChildProcess> ServerWatcher::startUnlessStopping(const ChildProcessOptions& options) {
  std::lock_guard lock(processMutex_);
  if (shouldStop_.load()) return nullptr;
  std::shared_ptr<ChildProcess> process = ChildProcess::start(options);
  process_ = process;
  return process;
}

bool ServerWatcher::runServerAndWait(const std::filesystem::path& executable) {
  logger_.info("Starting server");
  updateState("Starting...", false, false);
  try {
    waitBeforeStart();
    auto launch =
        populateEnv(context_.system, context_.config, executable, context_.system.environmentEntries(), logger_);
    ChildProcessOptions options;
    options.executable = std::filesystem::absolute(executable);
    options.workingDirectory = options.executable.parent_path();
    options.environment = std::move(launch.environment);
    auto process = startUnlessStopping(options);
    if (!process) {
      logger_.info("Not starting the server: the launcher is closing");
      return true;
    }
    lastStart_ = std::chrono::steady_clock::now();
    logger_.info("Supports normal termination: %s", ChildProcess::supportsNormalTermination() ? "true" : "false");

    ErrorText errors;
    bool databaseCrash = false;
    readConsole(*process, executable, launch.databaseFile, errors, databaseCrash);
    return afterServerEnded(*process, errors, databaseCrash);
  } catch (const std::system_error& e) {
    updateState(e.what(), false, true);
    logger_.error("I/O error while running the server. Cause: %s", e.what());
    try {
      pauseUnlessStopping(context_.delays.afterIoError);
    } catch (const core::InterruptedError&) {
      logger_.warn("Interrupted. Exiting...");
      return true;
    }
    return false;
  } catch (const core::InterruptedError&) {
    logger_.warn("Interrupted. Exiting...");
    return true;
  }
}

void ServerWatcher::readConsole(ChildProcess& process, const std::filesystem::path& executable,
                                const std::filesystem::path& databaseFile, ErrorText& errors, bool& databaseCrash) {
  const std::pair configured{context_.config.httpPortProperty().get(), context_.config.httpsPortProperty().get()};
  LogParser parser({executable, configured, databaseFile, context_.settings.docsHost()});
  bool startLineSeen = false;
  LineReader reader([&process](char* buffer, std::size_t size) { return process.readOutput(buffer, size); });
  while (auto line = reader.next()) {
    context_.echo(*line);
    auto storage = parser.extractStorageError(*line);
    auto message = storage ? storage : parser.checkForCriticalError(*line);
    if (message) {
      errors.append(*message);
      if (storage) databaseCrash = true;
      continue;
    }
    if (startLineSeen || line->find(kStartMarker) == std::string::npos) continue;
    if (auto ports = parser.extractActualPorts(*line)) {
      updateActualPorts(ports->first, ports->second);
    } else {
      logger_.warn("Could not extract actual ports from started log line, using configured ports");
      updateActualPorts(configured.first, configured.second);
    }
    updateState("TavoSuite is running.", true, false);
    if (!updateCheckStarted_) {
      updateCheckStarted_ = true;
      if (context_.onFirstStartLine) context_.onFirstStartLine(*line);
    }
    startLineSeen = true;
  }
}

bool ServerWatcher::afterServerEnded(ChildProcess& process, const ErrorText& errors, bool databaseCrash) {
  if (restartRequested_.load()) {
    logger_.info("Interrupted with restart request, restarting...");
    if (process.isAlive()) {
      // A request not taken is not waited for.
      auto reply = sendShutdownRequest();
      if (reply == ShutdownReply::taken && process.waitFor(context_.delays.shutdownWait)) {
        logger_.info("Server shut down gracefully within 5 seconds, ready to restart");
      } else {
        logger_.info(reply == ShutdownReply::taken ? "Server did not shut down gracefully, forcefully shutting down..."
                                                   : notTakenLine(reply));
        shutdownForcefully();
        logger_.info("Server shut down forcefully, ready to restart");
      }
    } else {
      logger_.info("Server is not running anymore, ready to restart");
    }
    return false;
  }

  int exitCode = process.waitForExit();
  if (exitCode == 0 || shouldStop_.load()) {
    logger_.info("Server ended gracefully or on our command. Exiting...");
    endLauncher();
    return true;
  }
  auto text = trimWhitespace(errors.joined());
  if (text.empty()) {
    auto status = "TavoSuite terminated with exit code " + std::to_string(exitCode) + ". Restarting...";
    logger_.warn("Server terminated with exit code %d. Restarting...", exitCode);
    updateState(status, false, true);
    return false;
  }
  updateState(text, false, true);
  if (databaseCrash) {
    if (waitForManualRestart()) return false;
    endLauncher();
    return true;
  }
  logger_.warn("Server terminated with exit code %d after logging errors. Restarting in %s seconds...", exitCode,
               secondsText(context_.delays.afterErrors));
  // A close meanwhile ends the pause, and the watcher leaves without a start.
  pauseUnlessStopping(context_.delays.afterErrors);
  return false;
}

bool ServerWatcher::waitForManualRestart() {
  logger_.warn("Database crash detected; waiting for a manual restart request");
  {
    core::MutexLock lock(restartLock_);
    waitingForManualRestart_ = true;
    context_.bridge.post([this] { restartRequired_.set(true); });
    try {
      core::waitInterruptible(restartChanged_, lock.native(), [this]() TAVO_REQUIRES(restartLock_) {
        return manualRestartRequested_ || shouldStop_.load();
      });
    } catch (...) {
      waitingForManualRestart_ = false;
      lock.unlock();
      context_.bridge.post([this] { restartRequired_.set(false); });
      throw;
    }
    manualRestartRequested_ = false;
    waitingForManualRestart_ = false;
  }
  context_.bridge.post([this] { restartRequired_.set(false); });
  return !shouldStop_.load();
}

void ServerWatcher::restartAfterCrash() {
  std::lock_guard lock(restartLock_);
  if (!waitingForManualRestart_) return;
  logger_.info("Manual restart requested after database crash");
  manualRestartRequested_ = true;
  restartChanged_.notify_all();
}

void ServerWatcher::setShouldStop(bool stop) {
  shouldStop_.store(stop);
  if (!stop) return;
  std::lock_guard lock(restartLock_);
  restartChanged_.notify_all();
}

void ServerWatcher::restartProcess(std::function<void()> action) {
  logger_.info("Requested server restart");
  std::shared_ptr<ChildProcess> running;
  {
    std::lock_guard lock(processMutex_);
    actionBeforeRestart_ = std::move(action);
    running = process_;
  }
  restartRequested_.store(true);
  // The server of this moment: a restarter that runs late must not stop one started after the request was
  // absorbed (a request during the instance check).
  startWorker("restarter", [this, running] { doRestart(running); });
}

void ServerWatcher::startWorker(const char* name, std::function<void()> work) {
  std::lock_guard lock(threadsMutex_);
  workers_.push_back(std::make_unique<runtime::Thread>(name, std::move(work)));
}

void ServerWatcher::doRestart(const std::shared_ptr<ChildProcess>& process) {
  if (!process || !process->isAlive()) return;
  auto reply = ShutdownReply::failed;
  try {
    reply = sendShutdownRequest();
  } catch (const std::exception& e) {
    logger_.warn("Failed to send shutdown request during restart. Cause: %s", e.what());
  }
  try {
    bool taken = reply == ShutdownReply::taken;
    if (taken && process->waitFor(context_.delays.shutdownWait)) return;
    logger_.info(taken ? "Server did not shut down quickly, destroying..." : notTakenLine(reply));
    if (!terminateWithin(*process)) {
      logger_.info("Server still running, destroying forcibly...");
      process->kill();
    }
  } catch (const core::InterruptedError&) {
    // the launcher is closing; the watcher ends the server
  } catch (const std::exception& e) {
    logger_.warn("Failed while terminating server during restart. Cause: %s", e.what());
  }
}

}  // namespace tavo::launcher
