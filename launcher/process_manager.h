#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/platform/process_table.h"

namespace tavo::launcher {

// What the server about to start occupies: a second server on the same user-data folder or on one of the same
// ports collides with it.
struct ServerFootprint {
  std::filesystem::path userDataFolder;
  std::vector<int> ports;  // 0 (a port the kernel picks) never collides
};

// Finds server processes that already run and ends them on request, before the watcher starts its own.
class ProcessManager {
 public:
  // Processes other than the launcher whose executable path contains one of `needles` (case-sensitive, folders
  // included), in the table's order. Processes whose path the system hides are left out.
  static std::vector<ProcessHandle> findProcessesByNeedle(const ProcessTable& table,
                                                          const std::vector<std::string>& needles);

  // The processes of findProcessesByNeedle that would collide with `own`. A server's folder and ports come from
  // its environment and the properties file in its working folder as the server reads them, and its ports also
  // from its listening sockets. Where the system hides a process's details (another user's server), it collides
  // only through a socket on one of `own`'s ports that its user holds.
  static std::vector<ProcessHandle> findCollidingServers(const ProcessTable& table,
                                                         const std::vector<std::string>& needles,
                                                         const ServerFootprint& own);

  // SIGTERM, up to `timeout` of liveness checks 100 ms apart, then SIGKILL and one immediate check. True when
  // the process is gone. A stop of the calling thread's token ends a pause with core::InterruptedError.
  static bool terminate(ProcessTable& table, const ProcessHandle& process, std::chrono::nanoseconds timeout);
};

}  // namespace tavo::launcher
