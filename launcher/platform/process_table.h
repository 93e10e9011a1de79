#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavo::launcher {

// One process as the table saw it. The id together with the start time names it: an id that the system has
// since given to a new process carries another start time, and no request reaches that one.
struct ProcessHandle {
  std::int64_t pid = 0;
  std::uint64_t startTime = 0;  // in the system's own ticks since boot
  std::optional<std::string> executable;

  bool operator==(const ProcessHandle&) const = default;
};

// What the system shows of a process beyond its executable, for telling whether a running server would collide
// with the one about to start. Each part is absent where the system hides it (another user's process, one that
// has just ended).
struct ProcessDetails {
  std::optional<std::uint32_t> uid;
  std::optional<std::vector<std::pair<std::string, std::string>>> environment;
  std::optional<std::filesystem::path> workingDirectory;
  std::optional<std::vector<int>> listeningPorts;  // TCP ports the process itself listens on
};

// One listening TCP socket of the machine and the user that owns it; visible even where its process is not.
struct ListeningSocket {
  int port = 0;
  std::uint32_t uid = 0;

  bool operator==(const ListeningSocket&) const = default;
};

// The processes of the machine: enumeration, liveness and the two termination requests. The running-instance
// check uses it; tests give it a table of their own, since the machine may run servers of its own.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;

  virtual std::int64_t ownPid() const = 0;
  // Every process the launcher may look at, in the system's order; the executable is absent where the system
  // does not reveal it.
  virtual std::vector<ProcessHandle> snapshot() const = 0;
  virtual bool isAlive(const ProcessHandle& process) const = 0;
  virtual ProcessDetails details(const ProcessHandle& process) const = 0;
  virtual std::vector<ListeningSocket> listeningSockets() const = 0;
  // SIGTERM, then SIGKILL; each reaches the process only while it still carries its start time.
  virtual void requestTermination(const ProcessHandle& process) = 0;
  virtual void forceTermination(const ProcessHandle& process) = 0;
};

// The table read from /proc: start time from /proc/<pid>/stat, executable from the /proc/<pid>/exe link, details
// from its status, environ, cwd and fd entries and /proc/net/tcp{,6}, signals through a pidfd opened and checked
// against the start time first.
class ProcProcessTable final : public ProcessTable {
 public:
  // ProcessTable
  std::int64_t ownPid() const override;
  std::vector<ProcessHandle> snapshot() const override;
  bool isAlive(const ProcessHandle& process) const override;
  ProcessDetails details(const ProcessHandle& process) const override;
  std::vector<ListeningSocket> listeningSockets() const override;
  void requestTermination(const ProcessHandle& process) override;
  void forceTermination(const ProcessHandle& process) override;

  // Start time and state letter of a process, nullopt when it is gone.
  struct StatFields {
    std::uint64_t startTime;
    char state;
  };
  static std::optional<StatFields> readStat(std::int64_t pid);

 private:
  void sendSignal(const ProcessHandle& process, int number);
};

}  // namespace tavo::launcher
