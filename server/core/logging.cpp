#include "core/logging.h"

#include <pthread.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/rotating_file_sink.h"
#include "core/utf8_text.h"

namespace tavo::core {
namespace {

// Java-style level names padded to five characters.
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    static constexpr std::string_view kNames[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL", "OFF  "};
    auto name = kNames[static_cast<int>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

class ThreadFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg&, const std::tm&, spdlog::memory_buf_t& dest) override {
    auto name = currentThreadName();
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<ThreadFlag>(); }
};

struct LogState {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> root = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<spdlog::sinks::sink> console;
  std::shared_ptr<spdlog::sinks::sink> file;
  std::shared_ptr<spdlog::sinks::sink> extra;
  bool consoleToStderr = false;
  spdlog::level::level_enum level = spdlog::level::info;

  LogState() {
    console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    console->set_formatter(makeLogFormatter());
    root->add_sink(console);
  }
};

LogState& state() {
  static LogState* instance = new LogState();  // outlives every static logger
  return *instance;
}

std::shared_ptr<spdlog::logger> loggerFor(const std::string& category) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (auto existing = spdlog::get(category)) return existing;
  auto logger = std::make_shared<spdlog::logger>(category, s.root);
  logger->set_level(s.level);
  logger->flush_on(spdlog::level::info);
  spdlog::register_logger(logger);
  return logger;
}

thread_local std::string tlsThreadName;

using HandlerList = std::vector<std::shared_ptr<LogHandler>>;

struct HandlerState {
  std::mutex mutex;  // serialises changes; readers take the list without it
  std::atomic<std::shared_ptr<const HandlerList>> list{std::make_shared<const HandlerList>()};
  std::atomic<bool> any{false};
};

HandlerState& handlers() {
  static HandlerState* instance = new HandlerState();  // outlives every static logger
  return *instance;
}

std::uint64_t currentThreadId() {
  thread_local std::uint64_t id = static_cast<std::uint64_t>(::syscall(SYS_gettid));
  return id;
}

}  // namespace

void addLogHandler(std::shared_ptr<LogHandler> handler) {
  auto& h = handlers();
  std::lock_guard lock(h.mutex);
  auto list = std::make_shared<HandlerList>(*h.list.load());
  list->push_back(std::move(handler));
  h.list.store(std::move(list));
  h.any.store(true);
}

void removeLogHandler(const std::shared_ptr<LogHandler>& handler) {
  auto& h = handlers();
  std::lock_guard lock(h.mutex);
  auto list = std::make_shared<HandlerList>(*h.list.load());
  std::erase(*list, handler);
  h.any.store(!list->empty());
  h.list.store(std::move(list));
}

namespace detail {

bool hasLogHandlers() {
  return handlers().any.load(std::memory_order_relaxed);
}

void publishToHandlers(spdlog::level::level_enum level, const std::string& category, const char* format,
                       const std::exception* error) {
  auto list = handlers().list.load();
  if (list->empty()) return;
  LogRecord record{.level = level,
                   .category = category,
                   .format = format ? std::string_view(format) : std::string_view(),
                   .time = std::chrono::system_clock::now(),
                   .threadId = currentThreadId(),
                   .error = error};
  for (const auto& handler : *list) handler->publish(record);
}

LoggableText::LoggableText(std::string_view text) : original_(text) {
  // Plain printable ASCII within the bound, the common case, is taken as it is.
  const bool plain = text.size() <= kMaxLoggedTextBytes &&
                     std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  if (!plain) {
    escaped_ = loggableText(text);
    changed_ = true;
  }
}

namespace {
struct ThreadLine {
  LineBuffer buffer;
  bool busy = false;
};
thread_local ThreadLine threadLine;
}  // namespace

LineLease::LineLease() {
  if (threadLine.busy) {
    own_ = std::make_unique<LineBuffer>();
    line_ = own_.get();
    return;
  }
  threadLine.busy = true;
  line_ = &threadLine.buffer;
  line_->clear();
}

LineLease::~LineLease() {
  if (own_) return;
  constexpr std::size_t kKeptCapacity = 64 * 1024;
  if (threadLine.buffer.capacity() > kKeptCapacity) threadLine.buffer = LineBuffer();
  threadLine.busy = false;
}

void formatLine(LineBuffer& line, const char* format, fmt::printf_args args) {
  fmt::detail::vprintf(line, fmt::string_view(format), args);
}

}  // namespace detail

Logger::Logger(const std::string& category) : logger_(loggerFor(category)) {}

std::unique_ptr<spdlog::formatter> makeLogFormatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
  formatter->add_flag<LevelFlag>('*').add_flag<ThreadFlag>('&');
  formatter->set_pattern("%Y-%m-%d %H:%M:%S,%e [%P] %* [%n] (%&) %v");
  return formatter;
}

void configureLogging(const LogSettings& settings) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file) {
    s.root->remove_sink(s.file);
    s.file->flush();
    s.file.reset();
  }
  if (s.console && (!settings.console || settings.consoleToStderr != s.consoleToStderr)) {
    s.root->remove_sink(s.console);
    s.console.reset();
  }
  if (settings.console && !s.console) {
    if (settings.consoleToStderr) {
      s.console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    } else {
      s.console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    }
    s.consoleToStderr = settings.consoleToStderr;
    s.console->set_formatter(makeLogFormatter());
    s.root->add_sink(s.console);
  }
  if (!settings.file.empty()) {
    auto file = std::make_shared<DailyRotatingFileSink>(settings.file, settings.keptFiles, settings.maxFileBytes);
    file->set_formatter(makeLogFormatter());
    s.root->add_sink(file);
    s.file = file;
  }
  s.level = settings.level;
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) { logger->set_level(settings.level); });
}

void setExtraLogSink(std::shared_ptr<spdlog::sinks::sink> sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.extra) s.root->remove_sink(s.extra);
  s.extra = std::move(sink);
  if (s.extra) {
    s.extra->set_formatter(makeLogFormatter());
    s.root->add_sink(s.extra);
  }
}

void shutdownLogging() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file) {
    s.file->flush();
    s.root->remove_sink(s.file);
    s.file.reset();
  }
  if (s.console) s.console->flush();
}

std::string escapeControlCharacters(std::string_view text) {
  auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  if (std::none_of(text.begin(), text.end(), isControl) && isValidUtf8(text)) return std::string(text);
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A byte that is no part of a well-formed sequence is written as its value, so the line stays UTF-8.
      std::size_t malformed = 0;
      if (auto length = utf8SequenceLength(text, i, &malformed)) {
        escaped.append(text.substr(i, length));
        i += length;
      } else {
        for (std::size_t k = 0; k < malformed; ++k) {
          escaped += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i + k]));
        }
        i += malformed;
      }
      continue;
    }
    if (!isControl(c)) {
      escaped += static_cast<char>(c);
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      escaped += fmt::format("\\x{:02x}", c);
    }
    ++i;
  }
  return escaped;
}

std::string loggableText(std::string_view text) {
  if (text.size() <= kMaxLoggedTextBytes) return escapeControlCharacters(text);
  auto kept = kMaxLoggedTextBytes;
  // Back to the start of a UTF-8 sequence, so the cut leaves no broken character behind.
  for (int back = 0; back < 3 && (static_cast<unsigned char>(text[kept]) & 0xc0) == 0x80; ++back) --kept;
  return escapeControlCharacters(text.substr(0, kept)) + fmt::format("... ({} more bytes)", text.size() - kept);
}

void setCurrentThreadName(const std::string& name) {
  std::string clean = name;
  for (char& c : clean) {
    if (c == ' ' || c == '\t') c = '-';
  }
  tlsThreadName = clean;
  pthread_setname_np(pthread_self(), clean.substr(0, 15).c_str());
}

std::string currentThreadName() {
  if (!tlsThreadName.empty()) return tlsThreadName;
  char buffer[32] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) == 0 && buffer[0]) {
    std::string name(buffer);
    for (char& c : name) {
      if (c == ' ') c = '-';
    }
    return name;
  }
  return "unnamed";
}

}  // namespace tavo::core
