#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/mutex.h"
#include "launcher/platform/system_info.h"

namespace tavo::launcher {

struct ChildProcessOptions {
  std::filesystem::path executable;
  std::vector<std::string> arguments;
  std::filesystem::path workingDirectory;  // empty: the launcher's own
  EnvironmentEntries environment;
  // True: stdout and stderr go into one pipe that readOutput() drains. False: both go to /dev/null.
  bool captureOutput = true;
};

// A process the launcher started (the server, a folder opener). Its liveness, waits and signals go through a
// pidfd, so a process that was reaped, or a pid the system has handed to another process, is never hit. Only
// stdin (/dev/null), stdout and stderr are open in the child. Exit by signal N reads as exit code 128 + N.
class ChildProcess {
 public:
  // Throws std::system_error when the process cannot be started.
  static std::unique_ptr<ChildProcess> start(const ChildProcessOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Reads what the child wrote, waiting until something arrives. Returns 0 at the end of the output: when every
  // writer closed the pipe, or when the child has ended and nothing is left to read (a grandchild that keeps the
  // pipe open does not hold the reader). A stop of the calling thread's token ends the wait with
  // core::InterruptedError. Throws std::system_error when reading fails.
  std::size_t readOutput(char* buffer, std::size_t size);

  bool isAlive();
  // The exit code once the process has ended, nullopt when it still runs after `timeout`. Interruptible.
  std::optional<int> waitFor(std::chrono::nanoseconds timeout);
  int waitForExit();

  // SIGTERM: the server's orderly stop.
  void terminate();
  // SIGKILL: ends the process without its cooperation.
  void kill();
  // Linux has a graceful termination request.
  static constexpr bool supportsNormalTermination() { return true; }

 private:
  ChildProcess(pid_t pid, int pidfd, int outputFd) : pid_(pid), pidfd_(pidfd), outputFd_(outputFd) {}
  // Reaps the child when it has ended; true then.
  bool reapLocked() TAVO_REQUIRES(mutex_);
  void signal(int number);

  const pid_t pid_;
  const int pidfd_;
  const int outputFd_;
  core::Mutex mutex_;
  std::optional<int> exitCode_ TAVO_GUARDED_BY(mutex_);
};

}  // namespace tavo::launcher
