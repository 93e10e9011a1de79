#include "launcher/platform/process_table.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavo::launcher {

std::int64_t ProcProcessTable::ownPid() const {
  return ::getpid();
}

std::optional<ProcProcessTable::StatFields> ProcProcessTable::readStat(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks and parentheses itself: fields follow its last ")".
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  StatFields result{0, '?'};
  // After the name: state is field 3, start time field 22.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 3) result.state = field.empty() ? '?' : field[0];
    if (index == 22) {
      auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), result.startTime);
      if (error != std::errc()) return std::nullopt;
      return result;
    }
  }
  return std::nullopt;
}

std::vector<ProcessHandle> ProcProcessTable::snapshot() const {
  std::vector<ProcessHandle> processes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    std::int64_t pid = 0;
    auto [end, parseError] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parseError != std::errc() || end != name.data() + name.size()) continue;
    auto stat = readStat(pid);
    if (!stat) continue;
    ProcessHandle handle{pid, stat->startTime, std::nullopt};
    std::error_code linkError;
    auto exe = std::filesystem::read_symlink(entry.path() / "exe", linkError);
    if (!linkError) handle.executable = exe.string();
    processes.push_back(std::move(handle));
  }
  return processes;
}

bool ProcProcessTable::isAlive(const ProcessHandle& process) const {
  auto stat = readStat(process.pid);
  return stat && stat->startTime == process.startTime && stat->state != 'Z' && stat->state != 'X';
}

void ProcProcessTable::sendSignal(const ProcessHandle& process, int number) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process.pid), 0));
  if (pidfd < 0) return;
  // Checked after the pidfd is open: from here on the id cannot pass to another process.
  if (auto stat = readStat(process.pid); stat && stat->startTime == process.startTime) {
    ::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0);
  }
  ::close(pidfd);
}

void ProcProcessTable::requestTermination(const ProcessHandle& process) {
  sendSignal(process, SIGTERM);
}
void ProcProcessTable::forceTermination(const ProcessHandle& process) {
  sendSignal(process, SIGKILL);
}

}  // namespace tavo::launcher
