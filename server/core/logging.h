#pragma once

#include <fmt/printf.h>
#include <spdlog/details/os.h>
#include <spdlog/logger.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavo::core {

// The text with CR, LF, tab and every other control character written as an escape ("\\n", "\\x1b"), and so is
// every byte that is no part of well-formed UTF-8 ("\\xff"); characters a reader does not see (C1 controls, line
// and paragraph separators, format characters such as bidi marks and zero-width ones) as "\\u200b", or
// "\\U000e0001" beyond the first plane; a backslash stays as it is.
std::string escapeControlCharacters(std::string_view text);

// The most of one interpolated text that a line holds: values from outside (a name, a body, an error naming
// them) can be megabytes long, and each line naming one would hold all of it.
inline constexpr std::size_t kMaxLoggedTextBytes = 4096;
// The text as a log line takes it: cut after kMaxLoggedTextBytes (at a character boundary, the cut said with the
// number of bytes left out) and then escaped.
std::string loggableText(std::string_view text);

// One record as log handlers see it: the message's template before its values are filled in, and the error
// logged with it, if any.
struct LogRecord {
  spdlog::level::level_enum level = spdlog::level::info;
  std::string_view category;
  std::string_view format;
  std::chrono::system_clock::time_point time;
  std::uint64_t threadId = 0;
  const std::exception* error = nullptr;
};

// Sees every record that a Logger writes, on the thread that logs it, after the sinks have. It must not throw.
class LogHandler {
 public:
  virtual ~LogHandler() = default;
  virtual void publish(const LogRecord& record) noexcept = 0;
};

// Attaches a handler to every logger, existing and future; removeLogHandler detaches it again (tests).
void addLogHandler(std::shared_ptr<LogHandler> handler);
void removeLogHandler(const std::shared_ptr<LogHandler>& handler);

namespace detail {
bool hasLogHandlers();
// `time` is the line's own, so a handler's record and the written line tell the same moment.
void publishToHandlers(spdlog::level::level_enum level, const std::string& category, const char* format,
                       const std::exception* error, std::chrono::system_clock::time_point time);
}  // namespace detail

namespace detail {
// A text argument as a line takes it: the caller's own characters when they need no escape or cut (no copy),
// else the bounded, escaped copy.
class LoggableText {
 public:
  explicit LoggableText(std::string_view text);
  std::string_view view() const { return changed_ ? std::string_view(escaped_) : original_; }

 private:
  std::string_view original_;
  std::string escaped_;
  bool changed_ = false;
};

// Formats into the calling thread's buffer, which keeps its capacity: a line costs no allocation. A line written
// while another of the same thread is (a sink or handler that logs) gets a buffer of its own.
using LineBuffer = fmt::basic_memory_buffer<char, 512>;
class LineLease {
 public:
  LineLease();
  ~LineLease();  // lets go of a capacity that one long line grew
  LineLease(const LineLease&) = delete;
  LineLease& operator=(const LineLease&) = delete;
  LineBuffer& line() { return *line_; }

 private:
  LineBuffer* line_;
  std::unique_ptr<LineBuffer> own_;
};
void formatPrintf(LineBuffer& line, const char* format, fmt::printf_args args);

// One value of a line as the quick formatter sees it. Integers are kept the way fmt stores them (int, unsigned,
// long long, unsigned long long), so every conversion a directive makes gives what fmt's would.
struct LineArg {
  enum class Kind : std::uint8_t { TEXT, INTEGER, CHAR, FLOAT, DOUBLE, OTHER };
  Kind kind = Kind::OTHER;
  bool narrow = false;    // the value was stored as an int or unsigned
  bool isSigned = false;  // of the stored type
  std::string_view text;
  long long wide = 0;           // the value as a long long
  unsigned long long bits = 0;  // the value as the stored type's unsigned counterpart
  double real = 0;

  template <typename T>
  static LineArg of(const T& value) {
    LineArg arg;
    if constexpr (std::is_same_v<T, std::string_view>) {
      arg.kind = Kind::TEXT;
      arg.text = value;
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                         !std::is_same_v<T, wchar_t> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                         !std::is_same_v<T, char32_t> && sizeof(T) <= 8) {
      using Stored =
          std::conditional_t<sizeof(T) <= sizeof(int), std::conditional_t<std::is_signed_v<T>, int, unsigned>,
                             std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>;
      const auto stored = static_cast<Stored>(value);
      arg.kind = Kind::INTEGER;
      arg.narrow = sizeof(Stored) == sizeof(int);
      arg.isSigned = std::is_signed_v<Stored>;
      arg.wide = static_cast<long long>(stored);
      arg.bits = static_cast<std::make_unsigned_t<Stored>>(stored);
    } else if constexpr (std::is_same_v<T, char>) {
      arg.kind = Kind::CHAR;
      arg.bits = static_cast<unsigned char>(value);
    } else if constexpr (std::is_same_v<T, float>) {
      arg.kind = Kind::FLOAT;
      arg.real = value;
    } else if constexpr (std::is_same_v<T, double>) {
      arg.kind = Kind::DOUBLE;
      arg.real = value;
    }
    return arg;
  }
};

// Writes the line for the common directives (%s %d %i %u %x %c %f %.Nf %%, with l, ll or z) without parsing through
// fmt; false, with the line as it was, for anything else (flags, widths, a type the directive does not take), which
// fmt then formats.
bool formatCommonConversions(LineBuffer& line, const char* format, const LineArg* args, std::size_t count);

template <typename... Values>
void formatLine(LineBuffer& line, const char* format, const Values&... values) {
  const LineArg args[] = {LineArg::of(values)...};
  if (formatCommonConversions(line, format, args, sizeof...(Values))) return;
  formatPrintf(line, format, fmt::make_format_args<fmt::printf_context>(values...));
}

inline void append(LineBuffer& line, std::string_view text) {
  line.append(text.data(), text.data() + text.size());
}

template <typename T>
inline constexpr bool kIsBuiltText = !std::is_lvalue_reference_v<T> && std::is_same_v<std::remove_cv_t<T>, std::string>;
}  // namespace detail

// No argument is a text made for the call (a toString(), a textOf, a dump): what debug and trace accept, so that
// such a line goes through TAVO_LOG_DEBUG / TAVO_LOG_TRACE and builds its texts only when the level is on.
template <typename... Args>
concept NoTextBuiltForTheLine = !(detail::kIsBuiltText<Args> || ...);

// A named logger of one area ("tavo.core", "tavo.db"): printf-style messages into the server's one log
// (console and the daily file), every interpolated text bounded and escaped. Cheap to copy; create one per area or
// class and keep it. Arguments are evaluated before the call whatever the level: a line whose values cost
// something to build goes through the TAVO_LOG_* macros below.
class Logger {
 public:
  explicit Logger(const std::string& category);

  template <typename... Args>
  requires NoTextBuiltForTheLine<Args...>
  void trace(const char* format, Args&&... args) const { log(spdlog::level::trace, format, args...); }
  template <typename... Args>
  requires NoTextBuiltForTheLine<Args...>
  void debug(const char* format, Args&&... args) const { log(spdlog::level::debug, format, args...); }
  template <typename... Args>
  void info(const char* format, const Args&... args) const {
    log(spdlog::level::info, format, args...);
  }
  template <typename... Args>
  void warn(const char* format, const Args&... args) const {
    log(spdlog::level::warn, format, args...);
  }
  template <typename... Args>
  void error(const char* format, const Args&... args) const {
    log(spdlog::level::err, format, args...);
  }
  // With the error that caused the record; the line ends in ": " and its text.
  template <typename... Args>
  void warn(const std::exception& cause, const char* format, const Args&... args) const {
    logWithError(spdlog::level::warn, cause, format, args...);
  }
  template <typename... Args>
  void error(const std::exception& cause, const char* format, const Args&... args) const {
    logWithError(spdlog::level::err, cause, format, args...);
  }

  // Any level, for the TAVO_LOG_* macros, which have checked it before evaluating the arguments.
  template <typename... Args>
  void write(spdlog::level::level_enum level, const char* format, const Args&... args) const {
    log(level, format, args...);
  }
  template <typename... Args>
  void write(spdlog::level::level_enum level, const std::exception& cause, const char* format,
             const Args&... args) const {
    logWithError(level, cause, format, args...);
  }

  // The line that `format` and `args` give, bounded and escaped as a logged line is: kept by a caller that logs
  // the same line again and again, and then written with writeFormatted().
  template <typename... Args>
  static std::string formatted(const char* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
      return format;
    } else {
      detail::LineLease lease;
      auto& line = lease.line();
      detail::formatLine(line, format, printable(loggable(args))...);
      return std::string(line.data(), line.size());
    }
  }
  // Writes `line`, made by formatted() from `format`, as write(level, format, ...) would: handlers see `format`.
  void writeFormatted(spdlog::level::level_enum level, const char* format, std::string_view line) const {
    if (!logger_->should_log(level)) return;
    writeLine(level, format, line, nullptr, lineTime());
  }
  // The same stamped with `time`, a lineTime() reading, for lines that tell one moment and share one reading.
  void writeFormatted(spdlog::level::level_enum level, const char* format, std::string_view line,
                      std::chrono::system_clock::time_point time) const {
    if (!logger_->should_log(level)) return;
    writeLine(level, format, line, nullptr, time);
  }
  // A reading of the clock that lines are stamped with, the one spdlog would read itself.
  static std::chrono::system_clock::time_point lineTime() { return spdlog::details::os::now(); }

  bool isEnabled(spdlog::level::level_enum level) const { return logger_->should_log(level); }
  const std::string& category() const { return logger_->name(); }

 private:
  template <typename... Args>
  void log(spdlog::level::level_enum level, const char* format, const Args&... args) const {
    if (!logger_->should_log(level)) return;
    if constexpr (sizeof...(Args) == 0) {
      writeLine(level, format, format, nullptr, lineTime());
    } else {
      detail::LineLease lease;
      auto& line = lease.line();
      // The loggable temporaries live to the end of this statement, as long as the formatting needs them.
      detail::formatLine(line, format, printable(loggable(args))...);
      writeLine(level, format, std::string_view(line.data(), line.size()), nullptr, lineTime());
    }
  }
  template <typename... Args>
  void logWithError(spdlog::level::level_enum level, const std::exception& error, const char* format,
                    const Args&... args) const {
    if (!logger_->should_log(level)) return;
    detail::LineLease lease;
    auto& line = lease.line();
    if constexpr (sizeof...(Args) == 0) {
      detail::append(line, format);
    } else {
      detail::formatLine(line, format, printable(loggable(args))...);
    }
    detail::append(line, ": ");
    detail::append(line, detail::LoggableText(error.what()).view());
    writeLine(level, format, std::string_view(line.data(), line.size()), &error, lineTime());
  }

  // Writes a finished line with one clock reading, shared by the sinks and the handlers' record.
  void writeLine(spdlog::level::level_enum level, const char* format, std::string_view line,
                 const std::exception* error, std::chrono::system_clock::time_point time) const {
    logger_->log(time, spdlog::source_loc{}, level, line);
    if (detail::hasLogHandlers()) detail::publishToHandlers(level, logger_->name(), format, error, time);
  }

  // Texts are escaped where they enter a message, so a value can never end a line or forge the next one.
  template <typename T>
  static decltype(auto) loggable(const T& value) {
    if constexpr (std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>) {
      return detail::LoggableText(value ? std::string_view(value) : std::string_view("(null)"));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return detail::LoggableText(std::string_view(value));
    } else {
      return (value);
    }
  }
  template <typename T>
  static decltype(auto) printable(const T& value) {
    if constexpr (std::is_same_v<T, detail::LoggableText>) {
      return value.view();
    } else {
      return (value);
    }
  }

  std::shared_ptr<spdlog::logger> logger_;
};

// Writes the line only when `logger`'s level lets it through, and only then evaluates the arguments: the form for
// lines whose values cost something to build. `logger` is a Logger (or an expression giving one); the rest is
// what the Logger's method of that level takes, an error first included.
#define TAVO_LOG(logger, level, ...)                                                        \
  do {                                                                                      \
    if (const ::tavo::core::Logger& tavoLogSite = (logger); tavoLogSite.isEnabled(level)) { \
      tavoLogSite.write(level, __VA_ARGS__);                                                \
    }                                                                                       \
  } while (false)
#define TAVO_LOG_TRACE(logger, ...) TAVO_LOG(logger, ::spdlog::level::trace, __VA_ARGS__)
#define TAVO_LOG_DEBUG(logger, ...) TAVO_LOG(logger, ::spdlog::level::debug, __VA_ARGS__)
#define TAVO_LOG_INFO(logger, ...) TAVO_LOG(logger, ::spdlog::level::info, __VA_ARGS__)
#define TAVO_LOG_WARN(logger, ...) TAVO_LOG(logger, ::spdlog::level::warn, __VA_ARGS__)
#define TAVO_LOG_ERROR(logger, ...) TAVO_LOG(logger, ::spdlog::level::err, __VA_ARGS__)

struct LogSettings {
  std::filesystem::path file = "logs/logs.log";  // empty: console only
  bool console = true;
  bool consoleToStderr = false;  // the launcher keeps stdout for the server's echoed console
  spdlog::level::level_enum level = spdlog::level::info;
  std::uint64_t maxFileBytes = 1000ull * 1024 * 1024;
  int keptFiles = 30;
};

// Points every logger, existing and future, at the console and the rotating file of `settings`.
// Until it is called, messages go to the console only.
void configureLogging(const LogSettings& settings);

// Sends log output into `sink` as well (tests read what was logged through it); nullptr removes it again. It is
// not flushed after every line as the console and the file are: flush it before reading.
void setExtraLogSink(std::shared_ptr<spdlog::sinks::sink> sink);

// Flushes and closes the file; later messages go to the console only.
void shutdownLogging();

// The layout every sink uses: "2026-12-18 18:20:07,123 [4711] INFO  [tavo.core] (main) message".
std::unique_ptr<spdlog::formatter> makeLogFormatter();

// Names the calling thread as the log shows it (blanks become '-', at most 15 characters on Linux).
void setCurrentThreadName(const std::string& name);
std::string currentThreadName();

}  // namespace tavo::core
