#include "launcher/process_manager.h"

#include "core/stopwatch.h"

namespace tavo::launcher {

std::vector<ProcessHandle> ProcessManager::findProcessesByNeedle(const ProcessTable& table,
                                                                 const std::vector<std::string>& needles) {
  auto own = table.ownPid();
  std::vector<ProcessHandle> found;
  for (auto& process : table.snapshot()) {
    if (process.pid == own || !process.executable) continue;
    for (const auto& needle : needles) {
      if (process.executable->find(needle) != std::string::npos) {
        found.push_back(process);
        break;
      }
    }
  }
  return found;
}

bool ProcessManager::terminate(ProcessTable& table, const ProcessHandle& process, std::chrono::nanoseconds timeout) {
  if (!table.isAlive(process)) return true;
  table.requestTermination(process);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  core::Stopwatch clock;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!table.isAlive(process)) return true;
    clock.sleep(std::chrono::milliseconds(100));
  }
  table.forceTermination(process);
  return !table.isAlive(process);
}

}  // namespace tavo::launcher
