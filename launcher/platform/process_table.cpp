/*
 * Reads processes and listening sockets from /proc, and signals processes through a pidfd. A
 * process is identified by its id together with its start time, since ids are reused; readStat()
 * supplies the start time, and isAlive(), details() and sendSignal() compare it with the handle's.
 * Processes can end at any moment during a read, so what cannot be read is skipped or left absent
 * rather than reported as an error. Ports are tied to a process by matching socket inodes from its
 * descriptors with those in the TCP tables.
 */
#include "launcher/platform/process_table.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace tavo::launcher {
namespace {

// The inode is the link between a row of the TCP tables, which name no process, and a process's
// descriptors.
struct ListeningEntry {
  int port;
  std::uint32_t uid;
  std::uint64_t inode;
};

// The listening TCP sockets of /proc/net/tcp and tcp6: "sl local rem st queues timer retransmits uid timeout
// inode ...", the local address as hex "address:port", state 0A for LISTEN.
std::vector<ListeningEntry> readListeningEntries() {
  std::vector<ListeningEntry> entries;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
        continue;
      }
      if (state != "0A") continue;
      // For "0100007F:1F90" the text after the colon is read as base 16, which gives port 8080.
      // The address itself is not used.
      auto colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      ListeningEntry entry{0, 0, 0};
      auto [portEnd, portError] =
          std::from_chars(local.data() + colon + 1, local.data() + local.size(), entry.port, 16);
      auto [uidEnd, uidError] = std::from_chars(uid.data(), uid.data() + uid.size(), entry.uid);
      auto [inodeEnd, inodeError] = std::from_chars(inode.data(), inode.data() + inode.size(), entry.inode);
      if (portError != std::errc() || uidError != std::errc() || inodeError != std::errc()) continue;
      entries.push_back(entry);
    }
  }
  return entries;
}

std::optional<std::uint32_t> readUid(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    std::uint32_t uid = 0;
    // The line lists several ids; the first is the real user id, so "Uid: 1000 0 0 0" gives 1000.
    if (fields >> uid) return uid;
    return std::nullopt;
  }
  return std::nullopt;
}

// Absent means the environment could not be opened or read; an empty list means it was read and
// held no entries.
std::optional<std::vector<std::pair<std::string, std::string>>> readEnvironment(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    // Entries are separated by NUL characters, so a value may contain line breaks.
    auto end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    auto equals = entry.find('=');
    // Splits at the first "=": "A=b=c" becomes "A" and "b=c". Entries without a name are dropped.
    if (equals != std::string::npos && equals > 0)
      entries.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    start = end + 1;
  }
  return entries;
}

// The inodes of the process's sockets; absent when its descriptors are hidden.
std::optional<std::set<std::uint64_t>> readSocketInodes(std::int64_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator descriptors("/proc/" + std::to_string(pid) + "/fd", error);
  if (error) return std::nullopt;
  std::set<std::uint64_t> inodes;
  for (const auto& descriptor : descriptors) {
    std::error_code linkError;
    auto target = std::filesystem::read_symlink(descriptor.path(), linkError).string();
    constexpr std::string_view kPrefix = "socket:[";
    // A descriptor may be closed while the folder is being listed; its link then fails and is
    // passed over. The error and prefix tests come first, so back() is not called on an empty
    // text.
    if (linkError || target.rfind(kPrefix, 0) != 0 || target.back() != ']') continue;
    std::uint64_t inode = 0;
    // For "socket:[12345]" the number starts after the 8 characters of the prefix and ends before
    // the bracket.
    auto [end, parseError] = std::from_chars(target.data() + kPrefix.size(), target.data() + target.size() - 1, inode);
    if (parseError == std::errc()) inodes.insert(inode);
  }
  return inodes;
}

}  // namespace

std::int64_t ProcProcessTable::ownPid() const {
  return ::getpid();
}

std::optional<ProcProcessTable::StatFields> ProcProcessTable::readStat(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks and parentheses itself: fields follow its last ")".
  auto close = text.rfind(')');
  // A process that is gone leaves the text empty and ends here as well.
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  StatFields result{0, '?'};
  // After the name: state is field 3, start time field 22.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 3) result.state = field.empty() ? '?' : field[0];
    // The start time, in clock ticks since boot, stays the same for the life of the process.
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
    // The whole name must be a number; this passes over entries such as "/proc/sys".
    if (parseError != std::errc() || end != name.data() + name.size()) continue;
    auto stat = readStat(pid);
    // The process ended after its folder was listed.
    if (!stat) continue;
    ProcessHandle handle{pid, stat->startTime, std::nullopt};
    std::error_code linkError;
    auto exe = std::filesystem::read_symlink(entry.path() / "exe", linkError);
    // The link cannot be read for kernel threads or, without the rights, for other users'
    // processes; these stay in the list without an executable.
    if (!linkError) handle.executable = exe.string();
    processes.push_back(std::move(handle));
  }
  return processes;
}

bool ProcProcessTable::isAlive(const ProcessHandle& process) const {
  auto stat = readStat(process.pid);
  // A process that has ended keeps its stat entry as a zombie (Z) until its parent reaps it, so a
  // matching start time alone does not prove that it runs.
  return stat && stat->startTime == process.startTime && stat->state != 'Z' && stat->state != 'X';
}

ProcessDetails ProcProcessTable::details(const ProcessHandle& process) const {
  ProcessDetails details;
  if (!isAlive(process)) return details;
  details.uid = readUid(process.pid);
  details.environment = readEnvironment(process.pid);
  std::error_code cwdError;
  auto cwd = std::filesystem::read_symlink("/proc/" + std::to_string(process.pid) + "/cwd", cwdError);
  if (!cwdError) details.workingDirectory = cwd;
  // Hidden descriptors leave the ports absent, while readable ones without a listening socket give
  // an empty list. Callers can thus tell "unknown" from "none".
  if (auto inodes = readSocketInodes(process.pid)) {
    std::vector<int> ports;
    for (const auto& entry : readListeningEntries()) {
      if (inodes->count(entry.inode) != 0) ports.push_back(entry.port);
    }
    details.listeningPorts = std::move(ports);
  }
  // An id that passed to another process meanwhile: what was read belongs to that one.
  if (!isAlive(process)) return {};
  return details;
}

std::vector<ListeningSocket> ProcProcessTable::listeningSockets() const {
  std::vector<ListeningSocket> sockets;
  // The owner comes from the table row itself, so sockets of processes whose descriptors are
  // hidden are included.
  for (const auto& entry : readListeningEntries()) sockets.push_back({entry.port, entry.uid});
  return sockets;
}

void ProcProcessTable::sendSignal(const ProcessHandle& process, int number) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process.pid), 0));
  // Usually the process is already gone. The caller is not told whether a signal was sent and can
  // ask isAlive() afterwards.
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
