#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

namespace tavo::testing {

// Lowers this process's file-size limit, so that a write past it fails with EFBIG as a write to a full disk fails
// (for root as well), and ignores SIGXFSZ meanwhile as the server does. Both are as before once it ends, so later
// tests of the same process write and are signalled as usual.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previousAction_);
    ::getrlimit(RLIMIT_FSIZE, &previousLimit_);
    rlimit lowered = previousLimit_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previousLimit_);
    ::sigaction(SIGXFSZ, &previousAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct sigaction previousAction_ {};
  rlimit previousLimit_{};
};

// What a child process said on stderr, `work`'s answer last, when it ran `work` under a file-size limit of `bytes`;
// `signal` is the one that ended it, 0 when it ended by itself. The limit never touches the test's own process.
struct LimitedChild {
  std::string said;
  int signal = 0;
};

inline LimitedChild runUnderFileSizeLimit(rlim_t bytes, const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return {"no pipe", -1};
  pid_t child = ::fork();
  if (child < 0) return {"no child", -1};
  if (child == 0) {
    ::dup2(channel[1], STDERR_FILENO);
    ::close(channel[0]);
    ::close(channel[1]);
    std::string answer;
    {
      FileSizeLimit limit(bytes);
      answer = work();
    }
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  LimitedChild result;
  char buffer[512];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) result.said.append(buffer, n);
  ::close(channel[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return {result.said, -1};
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace tavo::testing
