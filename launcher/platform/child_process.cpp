/*
 * Starts a program with posix_spawn and follows it through a pidfd until its exit code is known.
 * start() prepares the child's descriptors, signal state, arguments and environment, then hands
 * the pid, the pidfd and the pipe's read end to the object, whose destructor closes both
 * descriptors. An exit is noticed in reapLocked(), called under the mutex by the waits, the
 * signals and the destructor. readOutput() takes no lock, so one thread can drain the pipe while
 * another waits or sends a signal.
 */
#include "launcher/platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/interruption.h"

namespace tavo::launcher {
namespace {

// Longest single poll: a stop request does not wake poll(), so the waiting loops come back this
// often to look at their token.
constexpr int kPollSliceMillis = 50;

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

int openPidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// posix_spawn's attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const ChildProcessOptions& options) {
  int pipeFds[2] = {-1, -1};
  if (options.captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) throwErrno(errno, "Cannot create a pipe");

  SpawnSetup setup;
  // The child carries out these actions in the order they are added: the pipe must be duplicated
  // onto 1 and 2 before everything from 3 up is closed. The duplicates do not inherit
  // close-on-exec and so survive the exec.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.captureOutput) {
    posix_spawn_file_actions_adddup2(&setup.actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&setup.actions, pipeFds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  }
  // Descriptors that libraries opened without close-on-exec must not reach the child either.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory.c_str());
  }

  // The launcher blocks and ignores signals for its own handling; the child starts with the defaults.
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, number);
  posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argumentTexts{options.executable.string()};
  argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // Pointers are taken once all texts are in place; a string added afterwards could move the
  // others and leave argv dangling.
  for (auto& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts;
  for (const auto& [name, value] : options.environment) environmentTexts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int result =
      ::posix_spawn(&pid, options.executable.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  // The child holds its own copies of the write end. While the parent kept this one open, the pipe
  // could never report its end.
  if (options.captureOutput) ::close(pipeFds[1]);
  if (result != 0) {
    if (options.captureOutput) ::close(pipeFds[0]);
    throwErrno(result, "Cannot start " + options.executable.string());
  }
  int pidfd = openPidfd(pid);
  if (pidfd < 0) {
    // Without a pidfd the child cannot be watched safely; it has not been reaped, so its pid is still ours.
    int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (options.captureOutput) ::close(pipeFds[0]);
    throwErrno(error, "Cannot watch " + options.executable.string());
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, pidfd, options.captureOutput ? pipeFds[0] : -1));
}

// A child that still runs is neither signalled nor waited for; it goes on by itself.
ChildProcess::~ChildProcess() {
  {
    std::lock_guard lock(mutex_);
    reapLocked();
  }
  if (outputFd_ >= 0) ::close(outputFd_);
  ::close(pidfd_);
}

// The code is stored because the kernel hands it out once. Exit 3 is stored as 3, a death by
// SIGKILL (9) as 128 + 9 = 137.
bool ChildProcess::reapLocked() {
  if (exitCode_) return true;
  siginfo_t info{};
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) != 0) {
    return false;
  }
  // waitid also succeeds while the child runs; si_pid then stays 0.
  if (info.si_pid == 0) return false;
  exitCode_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return true;
}

bool ChildProcess::isAlive() {
  std::lock_guard lock(mutex_);
  return !reapLocked();
}

// The exit is checked before the token and the deadline, so a child that has ended yields its code
// even with a zero timeout or a pending stop.
std::optional<int> ChildProcess::waitFor(std::chrono::nanoseconds timeout) {
  auto deadline = core::deadlineAfter(timeout);
  auto token = core::currentStopToken();
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (reapLocked()) return exitCode_;
    }
    if (token.stop_requested()) throw core::InterruptedError("wait for process interrupted");
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    // The cast drops fractions: 0.4 ms left becomes 0, and the 1 added below turns that into a
    // short poll instead of a busy loop.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd entry{pidfd_, POLLIN, 0};
    ::poll(&entry, 1, static_cast<int>(std::min<long long>(left + 1, kPollSliceMillis)));
  }
}

int ChildProcess::waitForExit() {
  return *waitFor(std::chrono::nanoseconds::max());
}

std::size_t ChildProcess::readOutput(char* buffer, std::size_t size) {
  if (outputFd_ < 0) return 0;
  auto token = core::currentStopToken();
  while (true) {
    if (token.stop_requested()) throw core::InterruptedError("read of process output interrupted");
    pollfd entries[2] = {{outputFd_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
    int ready = ::poll(entries, 2, kPollSliceMillis);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "Cannot wait for process output");
    }
    if (entries[0].revents != 0) {
      ssize_t n = ::read(outputFd_, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR || errno == EAGAIN) continue;
      throwErrno(errno, "Cannot read process output");
    }
    if (entries[1].revents != 0) {
      // The child has ended; whatever it wrote is in the pipe already. Take what is left without waiting.
      pollfd drain{outputFd_, POLLIN, 0};
      // The poll above may have looked at the pipe just before the last write and at the pidfd
      // just after the exit, so the pipe is looked at once more. Data or a hang-up leads back to
      // the read.
      if (::poll(&drain, 1, 0) > 0 && drain.revents != 0) continue;
      return 0;
    }
  }
}

void ChildProcess::signal(int number) {
  std::lock_guard lock(mutex_);
  // Holding the mutex keeps another thread from reaping the child between this check and the send.
  if (reapLocked()) return;
  ::syscall(SYS_pidfd_send_signal, pidfd_, number, nullptr, 0);
}

void ChildProcess::terminate() {
  signal(SIGTERM);
}
void ChildProcess::kill() {
  signal(SIGKILL);
}

}  // namespace tavo::launcher
