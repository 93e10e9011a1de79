#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "launcher/platform/process_table.h"

namespace tavo::launcher {

// Finds server processes that already run and ends them on request, before the watcher starts its own.
class ProcessManager {
 public:
  // Processes other than the launcher whose executable path contains one of `needles` (case-sensitive, folders
  // included), in the table's order. Processes whose path the system hides are left out.
  static std::vector<ProcessHandle> findProcessesByNeedle(const ProcessTable& table,
                                                          const std::vector<std::string>& needles);

  // SIGTERM, up to `timeout` of liveness checks 100 ms apart, then SIGKILL and one immediate check. True when
  // the process is gone. A stop of the calling thread's token ends a pause with core::InterruptedError.
  static bool terminate(ProcessTable& table, const ProcessHandle& process, std::chrono::nanoseconds timeout);
};

}  // namespace tavo::launcher
