#include "switcher/atem/atem_controller.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <stdexcept>

#include "core/child_signals.h"
#include "switcher/switcher_errors.h"

extern char** environ;

namespace tavo::switcher::atem {
namespace {

std::string systemError(int code) {
  return std::strerror(code);
}

void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes all of `data` to a non-blocking `fd` within `limit`, else ETIMEDOUT; a reader that has gone answers EPIPE
// instead of killing the server with SIGPIPE.
int writeWithoutSigpipe(int fd, std::string_view data, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  int error = 0;
  while (!data.empty()) {
    auto written = ::write(fd, data.data(), data.size());
    if (written >= 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = errno;
      break;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) {
      error = ETIMEDOUT;
      break;
    }
    pollfd ready{fd, POLLOUT, 0};
    ::poll(&ready, 1, static_cast<int>(left.count()));
  }
  if (error == EPIPE && !sigismember(&pendingBefore, SIGPIPE)) {
    // Consume the signal this write raised, so it never reaches the thread once unblocked.
    timespec none{};
    sigtimedwait(&pipeSignal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

}  // namespace

bool isWindowsSystem(std::string_view systemName) {
  std::string name(systemName);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name.find("win") != std::string::npos && name.find("darwin") == std::string::npos;
}

std::string hostSystemName() {
  utsname names{};
  return ::uname(&names) == 0 ? names.sysname : "unknown";
}

CompanionLocation resolveCompanion(bool development, const std::filesystem::path& runtimeFolder,
                                   const std::filesystem::path& workingFolder, std::string_view systemName) {
  const bool windows = isWindowsSystem(systemName);
  std::filesystem::path folder;
  if (development) {
    folder = std::filesystem::absolute(workingFolder / "../switcher/switcher-atem/js-atem-client/dist/");
  } else {
    const char* below = windows ? "atem-client/" : "../../Resources/atem-client/";
    folder = std::filesystem::absolute(runtimeFolder / below).lexically_normal();
  }
  return {folder, folder / (windows ? "atem.exe" : "atem")};
}

// Both output pipes of one companion, read on the I/O thread and cut into lines at LF, CR or CR LF.
struct AtemController::Reader : std::enable_shared_from_this<Reader> {
  struct Output {
    explicit Output(boost::asio::io_context& context, int fd, bool errors) : descriptor(context, fd), errors(errors) {}
    boost::asio::posix::stream_descriptor descriptor;
    bool errors;  // standard error: every line is an ErrorEvent
    std::array<char, 8192> buffer{};
    std::string line;
    bool afterCr = false;
    bool tooLong = false;
  };

  Reader(boost::asio::io_context& context, int out, int err, Handlers handlers)
      : output(context, out, false), errors(context, err, true), handlers(std::move(handlers)) {}

  void start() {
    read(output);
    read(errors);
  }

  // On the I/O thread: no handler is called from now on, and the pipes close. The handlers themselves stay
  // until the reader goes, since one of them may be running the call that detaches.
  void detach() {
    detached = true;
    boost::system::error_code ignored;
    output.descriptor.close(ignored);
    errors.descriptor.close(ignored);
  }

  void read(Output& from) {
    from.descriptor.async_read_some(
        boost::asio::buffer(from.buffer),
        [self = shared_from_this(), &from](const boost::system::error_code& error, std::size_t size) {
          self->onRead(from, error, size);
        });
  }

  void onRead(Output& from, const boost::system::error_code& error, std::size_t size) {
    if (detached) return;
    for (std::size_t i = 0; i < size; ++i) take(from, from.buffer[i]);
    if (!error) {
      read(from);
      return;
    }
    if (!from.line.empty() && !from.tooLong) emit(from);  // a last line without terminator still counts
    boost::system::error_code ignored;
    from.descriptor.close(ignored);
    if (error != boost::asio::error::eof && !failure) {
      failure = std::make_exception_ptr(SwitcherIoError("Reading the ATEM companion failed: " + error.message()));
    }
    if (++ended == 2 && handlers.onEnd) handlers.onEnd(failure);
  }

  void take(Output& from, char c) {
    if (c == '\n' && from.afterCr) {
      from.afterCr = false;
      return;
    }
    from.afterCr = c == '\r';
    if (c == '\n' || c == '\r') {
      if (!from.tooLong) emit(from);
      from.line.clear();
      from.tooLong = false;
      return;
    }
    if (from.tooLong) return;
    if (from.line.size() >= kMaxLineBytes) {
      logger.warn("Dropping an ATEM companion line longer than %zu bytes", kMaxLineBytes);
      from.tooLong = true;
      from.line.clear();
      return;
    }
    from.line += c;
  }

  void emit(Output& from) {
    std::optional<AtemEvent> event;
    if (from.errors) {
      event = ErrorEvent{from.line};
    } else {
      logger.debug("ATEM: %s", from.line);
      event = parseEvent(from.line);
    }
    from.line.clear();
    if (detached || !event || !handlers.onEvent) return;
    try {
      handlers.onEvent(*event);
    } catch (const std::exception& error) {
      // One event that cannot be handled must not end the connection.
      logger.error("Failed to handle ATEM event %s: %s", toString(*event), error.what());
    }
  }

  Output output;
  Output errors;
  Handlers handlers;
  bool detached = false;  // I/O thread only
  int ended = 0;
  std::exception_ptr failure;
  core::Logger logger{"tavo.switcher.atem"};
};

AtemController::AtemController(SwitcherIo& io, const CompanionLocation& location) : io_(io) {
  logger_.info("Initializing ATEM connection");
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) closeQuietly(*fd);
  };
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    int code = errno;
    closeAll();
    throw SwitcherIoError("Cannot create pipes for the ATEM companion: " + systemError(code));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, location.folder.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const core::ChildSignalDefaults signals;
  std::string program = location.executable.string();
  char* argv[] = {program.data(), nullptr};
  int code = posix_spawn(&pid_, program.c_str(), &actions, signals.get(), argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (code != 0) {
    closeAll();
    pid_ = -1;
    throw SwitcherIoError("Cannot start the ATEM companion " + program + ": " + systemError(code));
  }
  closeQuietly(in[0]);
  closeQuietly(out[1]);
  closeQuietly(err[1]);
  // Our end only: a write waits with a time limit of its own (writeWithoutSigpipe).
  ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  stdin_ = in[1];
  stdout_ = out[0];
  stderr_ = err[0];
  logger_.info("AtemController initialized. alive: %s", isAlive() ? "true" : "false");
}

AtemController::~AtemController() {
  try {
    close();
  } catch (const std::exception&) {
    // The companion is gone all the same; a failed "exit" says nothing more.
  }
  detachReader();
  closeQuietly(stdout_);
  closeQuietly(stderr_);
}

void AtemController::detachReader() {
  std::shared_ptr<Reader> reader;
  {
    std::lock_guard lock(mutex_);
    reader = reader_;
  }
  if (!reader) return;
  // Output still buffered in the pipes must not reach handlers whose owner is going away.
  if (io_.isIoThread() || io_.context().stopped()) {
    reader->detach();
    return;
  }
  std::promise<void> detached;
  auto done = detached.get_future();
  boost::asio::post(io_.context(), [reader, &detached] {
    reader->detach();
    detached.set_value();
  });
  if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    logger_.warn("The ATEM companion's reader did not stop in time");
  }
}

void AtemController::start(Handlers handlers) {
  std::lock_guard lock(mutex_);
  if (reader_ || stdout_ < 0) throw std::logic_error("The ATEM companion's output is read once");
  reader_ = std::make_shared<Reader>(io_.context(), stdout_, stderr_, std::move(handlers));
  stdout_ = -1;  // the reader's descriptors own them now
  stderr_ = -1;
  boost::asio::post(io_.context(), [reader = reader_] { reader->start(); });
}

bool AtemController::takesCommands() {
  std::lock_guard lock(mutex_);
  return stdin_ >= 0;
}

bool AtemController::isAlive() {
  if (pid_ < 0 || exited_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
  return !exited_;
}

void AtemController::sendCommand(std::string_view command) {
  std::lock_guard lock(mutex_);
  if (stdin_ < 0) throw SwitcherIoError("ATEM not initialized");
  // A CR is refused as well: a companion that reads lines may end one there, so a CR would smuggle in a
  // command of its own.
  if (command.find_first_of("\r\n") != std::string_view::npos) {
    throw std::invalid_argument("Command must not contain newline");
  }
  if (command.empty()) throw std::invalid_argument("Command must not be empty");
  if (!isAlive()) logger_.error("JS process is not alive anymore...");
  std::string line(command);
  line += '\n';
  if (int error = writeWithoutSigpipe(stdin_, line, kWriteTimeout); error == ETIMEDOUT) {
    // A companion that stopped reading is no use, and half a line may be in its pipe: it is ended, so the
    // driver sees it gone.
    logger_.error("The ATEM companion took no command within %lld ms: stopping it",
                  static_cast<long long>(kWriteTimeout.count()));
    closeQuietly(stdin_);
    reap(true);
    throw SwitcherIoError("The ATEM companion took no command within " + std::to_string(kWriteTimeout.count()) + " ms");
  } else if (error != 0) {
    throw SwitcherIoError("Writing to the ATEM companion failed: " + systemError(error));
  }
}

void AtemController::connect(const std::optional<std::string>& ip) {
  sendCommand("connect " + ip.value_or("null"));
}

void AtemController::changeProgramInput(int input, int meIndex) {
  sendCommand("changeProgramInput " + std::to_string(input) + " " + std::to_string(meIndex));
}

void AtemController::changePreviewInput(int input, int meIndex) {
  sendCommand("changePreviewInput " + std::to_string(input) + " " + std::to_string(meIndex));
}

void AtemController::setUpstreamKeyerOnAir(int keyerIndex, int meIndex, bool onAir) {
  sendCommand("setUpstreamKeyerOnAir " + std::to_string(keyerIndex) + " " + std::to_string(meIndex) + " " +
              (onAir ? "true" : "false"));
}

void AtemController::setRecording(bool on) {
  sendCommand(std::string("setRecording ") + (on ? "true" : "false"));
}

void AtemController::setStreaming(bool on) {
  sendCommand(std::string("setStreaming ") + (on ? "true" : "false"));
}

void AtemController::updateAvailableInputs() {
  logger_.info("Updating available inputs");
  sendCommand("getAvailableInputs");
}

void AtemController::close() {
  std::exception_ptr failure;
  bool open = false;
  {
    std::lock_guard lock(mutex_);
    open = stdin_ >= 0;
  }
  if (open) {
    try {
      sendCommand("exit");
    } catch (...) {
      failure = std::current_exception();
    }
  }
  std::lock_guard lock(mutex_);
  closeQuietly(stdin_);
  // Killed at once: a mixer forgets a client that stops answering, and a new connection starts a new session.
  reap(true);
  if (failure) std::rethrow_exception(failure);
}

void AtemController::reap(bool kill) {
  if (pid_ < 0) return;
  if (!exited_) {
    if (kill) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exited_ = true;
  }
  pid_ = -1;
}

}  // namespace tavo::switcher::atem
