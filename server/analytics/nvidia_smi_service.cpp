/*
 * Runs nvidia-smi as a child process and turns its output into a masked report and three values.
 * update() is the centre: start(), the schedule and getNvidiaSmiOutput() all go through it. It
 * calls runNvidiaSmi(), masks the text, then stores report and values and hands the values to the
 * callback. probeMutex_ is held for the whole probe, valuesMutex_ just for storing and reading, so
 * information() does not wait for a slow tool. A probe that throws clears enabled_, and nothing
 * sets it again.
 */
#include "analytics/nvidia_smi_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/child_signals.h"
#include "core/interruption.h"

extern char** environ;

namespace tavo::analytics {
namespace {

// The longest single wait for output, and so about how long an interruption can go unnoticed while
// reading.
constexpr auto kPollSlice = std::chrono::milliseconds(100);

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// For text of blanks alone, begin lands at the end and end at the beginning, so the comparison
// yields an empty string.
std::string trim(const std::string& text) {
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
  auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
  return begin < end ? std::string(begin, end) : std::string();
}

// The server and the launcher themselves, with or without ".exe".
bool isOwnProgram(const std::string& name) {
  // Compares the end of the name, so a path in front does not matter: "C:\x\ScenovaxStarter.exe"
  // is lowered, loses ".exe" and still matches.
  auto text = lower(name);
  if (text.ends_with(".exe")) text.resize(text.size() - 4);
  return text.ends_with("scenovaxserver-runner") || text.ends_with("scenovaxstarter");
}

// "a\r\nb\rc" -> "a\nb\nc\n"
std::string asLines(const std::string& raw) {
  std::string text;
  std::size_t begin = 0;
  while (begin < raw.size()) {
    auto end = raw.find_first_of("\r\n", begin);
    if (end == std::string::npos) end = raw.size();
    text.append(raw, begin, end - begin).push_back('\n');
    // Steps over the "\n" of a "\r\n" pair, which would otherwise count as an empty line of its
    // own.
    if (end < raw.size() && raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n') ++end;
    begin = end + 1;
  }
  return text;
}

// The name cell of the rows below "Processes:", which on Linux carry no ".exe" to find them by.
std::string maskProcessRows(const std::string& text) {
  // Group 1 runs through the type column, group 2 is the name, and group 3 is the memory cell with
  // the blanks before it. Only group 2 is replaced.
  static const std::regex row(R"(^(\|(?:\s+\S+)*?\s+(?:C\+G|M\+C|C|G|M)\s+)(\S.*?)(\s+(?:\d+\s*MiB|N/A)\s*\|)$)");
  std::string result;
  bool inProcesses = false;
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (line.find("Processes:") != std::string::npos) inProcesses = true;
    std::smatch match;
    if (inProcesses && std::regex_match(line, match, row) && !isOwnProgram(trim(match.str(2))) &&
        match.str(2) != "program") {
      std::string masked = "program";
      // Padding keeps the table's right edge in place: a name of 16 characters becomes "program"
      // and 9 blanks. A name shorter than "program" makes the row longer.
      masked.resize(std::max(masked.size(), static_cast<std::size_t>(match.length(2))), ' ');
      line = match.str(1) + masked + match.str(3);
    }
    result += line;
    if (end < text.size()) result += '\n';
    begin = end + 1;
  }
  return result;
}

// Sets the descriptor to -1, so a second call, as in an error path after the normal close, does
// nothing.
void closeQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

NvidiaSmiService::NvidiaSmiService(NvidiaSmiOptions options) : options_(std::move(options)) {}

// The scheduled task uses this object, so its schedule is cancelled before the members go.
NvidiaSmiService::~NvidiaSmiService() {
  stop();
}

void NvidiaSmiService::start(runtime::ScheduledExecutor& scheduler) {
  // The caller waits for this probe, so on return the values are filled in or probing is off.
  update();
  schedule_ = scheduler.scheduleAtFixedRate([this] { update(); }, kInterval, kInterval);
}

void NvidiaSmiService::stop() {
  if (schedule_) schedule_->cancel(true);
  schedule_.reset();
}

NvidiaInformation NvidiaSmiService::information() const {
  core::MutexLock lock(valuesMutex_);
  return information_;
}

std::optional<std::string> NvidiaSmiService::getNvidiaSmiOutput() {
  update();
  core::MutexLock lock(valuesMutex_);
  return output_;
}

void NvidiaSmiService::update() {
  if (!enabled_.load()) return;
  std::lock_guard probe(probeMutex_);
  // Asked again because another caller's probe may have failed while this one waited for the
  // mutex; the tool is then not started a second time.
  if (!enabled_.load()) return;
  logger_.info("Running nvidia-smi");
  std::string report;
  try {
    report = obfuscateNvidiaOutput(runNvidiaSmi());
  } catch (const core::InterruptedError&) {
    // An interrupted probe switches probing off as well, but without a warning.
    enabled_.store(false);
    return;
  } catch (const std::exception& e) {
    logger_.warn("Failed to run nvidia-smi. Disabling further attempts. Cause: %s", e.what());
    enabled_.store(false);
    return;
  }
  logger_.info("nvidia-smi output:\n%s", report);
  NvidiaInformation values;
  {
    core::MutexLock lock(valuesMutex_);
    output_ = report;
    information_ = extractMetadata(report, information_);
    // Copied so that the callback runs without valuesMutex_ and may call information().
    // probeMutex_ is still held, so the callback must not call update() or getNvidiaSmiOutput(),
    // which would wait for it forever.
    values = information_;
  }
  if (options_.updateNvidiaInformation) {
    options_.updateNvidiaInformation(values.card, values.driverVersion, values.cudaVersion);
  }
}

std::string NvidiaSmiService::runNvidiaSmi() const {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  int readFd = pipeFds[0];
  int writeFd = pipeFds[1];
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The order matters: the write end is first copied to both output streams, then closed with
  // everything from 3 upwards. The copies do not inherit the close-on-exec flag, so they survive
  // the start of the tool.
  posix_spawn_file_actions_adddup2(&files, writeFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files, writeFd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&files, 3);  // nothing of the server's reaches the tool
  pid_t pid = 0;
  std::string program = options_.program;
  char* argv[] = {program.data(), nullptr};
  const core::ChildSignalDefaults signals;
  // Returns the error number itself instead of setting errno, so that number goes into the
  // exception.
  int spawned = ::posix_spawnp(&pid, program.c_str(), &files, signals.get(), argv, environ);
  posix_spawn_file_actions_destroy(&files);
  // The server's own write end has to go, or the read below would never see the end of the output.
  closeQuietly(writeFd);
  if (spawned != 0) {
    closeQuietly(readFd);
    throw std::system_error(spawned, std::generic_category(), "Cannot start " + program);
  }

  // Empty while the tool still runs under WNOHANG. A tool ended by a signal counts as 128 plus its
  // number, so SIGKILL (9) gives 137.
  auto reap = [pid](int options) {
    int status = 0;
    auto ended = ::waitpid(pid, &status, options);
    if (ended != pid) return std::optional<int>();
    return std::optional<int>(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  };
  auto killAndReap = [&] {
    ::kill(pid, SIGKILL);
    return reap(0);
  };

  std::string raw;
  try {
    auto deadline = std::chrono::steady_clock::now() + options_.readLimit;
    char buffer[4096];
    while (true) {
      core::throwIfInterrupted();
      auto now = std::chrono::steady_clock::now();
      // The limit covers the whole output, not a single read. What arrived so far is kept, and the
      // tool still gets the exit limit before it is killed.
      if (now >= deadline) {
        logger_.warn("nvidia-smi output did not end within %lld ms", static_cast<long long>(options_.readLimit.count()));
        break;
      }
      pollfd waiting{readFd, POLLIN, 0};
      // The extra millisecond makes up for the rounding down: with 0.4 ms left the wait would
      // otherwise be 0 and the loop would spin.
      auto slice = std::min<std::chrono::milliseconds>(
          kPollSlice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
      int ready = ::poll(&waiting, 1, static_cast<int>(slice.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) throw std::system_error(errno, std::generic_category(), "Cannot read nvidia-smi output");
      if (ready == 0) continue;
      auto n = ::read(readFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::system_error(errno, std::generic_category(), "Cannot read nvidia-smi output");
      if (n == 0) break;
      raw.append(buffer, static_cast<std::size_t>(n));
    }
    // Closed before waiting for the exit, so a tool that still writes gets a broken pipe instead
    // of blocking on a full one.
    closeQuietly(readFd);

    std::optional<int> exitCode;
    auto exitDeadline = std::chrono::steady_clock::now() + options_.exitLimit;
    while (!(exitCode = reap(WNOHANG))) {
      core::throwIfInterrupted();
      if (std::chrono::steady_clock::now() >= exitDeadline) {
        logger_.warn("nvidia-smi did not complete within %lld seconds",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(options_.exitLimit).count()));
        exitCode = killAndReap();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A failing exit code only warns; the output is still used as the report.
    if (exitCode && *exitCode != 0) logger_.warn("nvidia-smi exited with error code %d", *exitCode);
  } catch (...) {
    // An interruption or read error must leave neither an open descriptor nor a running tool
    // behind.
    closeQuietly(readFd);
    killAndReap();
    throw;
  }
  return asLines(raw);
}

std::string NvidiaSmiService::obfuscateNvidiaOutput(const std::string& report) {
  // Blanks belong to a name but "|" does not, so a match stays inside its table cell yet takes in
  // words before it: "Using notepad.exe now" becomes "program now".
  static const std::regex exe(R"([a-z0-9 ._+\-():\\]+\.exe)", std::regex::icase);
  std::string result;
  auto last = report.cbegin();
  for (std::sregex_iterator it(report.begin(), report.end(), exe), end; it != end; ++it) {
    const auto& match = *it;
    result.append(last, match[0].first);
    result += isOwnProgram(match.str(0)) ? match.str(0) : "program";
    last = match[0].second;
  }
  result.append(last, report.cend());
  return maskProcessRows(result);
}

NvidiaInformation NvidiaSmiService::extractMetadata(const std::string& report, NvidiaInformation previous) {
  static const std::regex driver(R"(Driver Version:\s*([\d\.]+))");
  static const std::regex cuda(R"(CUDA Version:\s*([\d\.]+))");
  // A row of the GPU table: a bar, the index, then a name starting with NVIDIA and ended by two
  // blanks. The search stops at the first such row, so with several GPUs the first one listed is
  // the card.
  static const std::regex card(R"(\|\s+\d+\s+(NVIDIA.*?)\s{2,})");
  std::smatch match;
  if (std::regex_search(report, match, driver)) previous.driverVersion = trim(match.str(1));
  if (std::regex_search(report, match, cuda)) previous.cudaVersion = trim(match.str(1));
  if (std::regex_search(report, match, card)) previous.card = trim(match.str(1));
  return previous;
}

}  // namespace tavo::analytics
