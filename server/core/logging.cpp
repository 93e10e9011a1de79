#include "core/logging.h"

#include <pthread.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "core/rotating_file_sink.h"
#include "core/utf8_text.h"

namespace tavo::core {
namespace {

thread_local std::string tlsThreadName;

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
    if (!tlsThreadName.empty()) {
      dest.append(tlsThreadName.data(), tlsThreadName.data() + tlsThreadName.size());
      return;
    }
    auto name = currentThreadName();
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<ThreadFlag>(); }
};

// Every logger's one sink. A record reaches the console, the file and a test's sink under one lock; after a line
// at INFO or above the console and the file are flushed in the same turn, so the line is in the file when the call
// returns (a test's sink is flushed when it is read or the log shuts down). The console and the file are only
// ever called under that lock, or after they left the fan-out, so they take no lock of their own.
class LogFanOut final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(mutex_);
    for (const auto& entry : sinks_) {
      if (entry.sink->should_log(msg.level)) entry.sink->log(msg);
    }
    if (msg.level >= spdlog::level::info && msg.level != spdlog::level::off) {
      for (const auto& entry : sinks_) {
        if (entry.flushPerLine) entry.sink->flush();
      }
    }
  }
  void flush() override {
    std::lock_guard lock(mutex_);
    for (const auto& entry : sinks_) entry.sink->flush();
  }
  void set_pattern(const std::string& pattern) override {
    set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern));
  }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    std::lock_guard lock(mutex_);
    for (const auto& entry : sinks_) entry.sink->set_formatter(formatter->clone());
  }

  void add(std::shared_ptr<spdlog::sinks::sink> sink, bool flushPerLine) {
    std::lock_guard lock(mutex_);
    sinks_.push_back({std::move(sink), flushPerLine});
  }
  void remove(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    std::lock_guard lock(mutex_);
    std::erase_if(sinks_, [&](const Entry& entry) { return entry.sink == sink; });
  }

 private:
  struct Entry {
    std::shared_ptr<spdlog::sinks::sink> sink;
    bool flushPerLine = true;
  };
  std::mutex mutex_;
  std::vector<Entry> sinks_;
};

struct LogState {
  std::mutex mutex;
  std::shared_ptr<LogFanOut> root = std::make_shared<LogFanOut>();
  std::shared_ptr<spdlog::sinks::sink> console;
  std::shared_ptr<spdlog::sinks::sink> file;
  std::shared_ptr<spdlog::sinks::sink> extra;
  bool consoleToStderr = false;
  spdlog::level::level_enum level = spdlog::level::info;

  LogState() {
    console = std::make_shared<spdlog::sinks::stdout_sink_st>();
    console->set_formatter(makeLogFormatter());
    root->add(console, true);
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
  logger->flush_on(spdlog::level::off);  // the fan-out flushes in the same turn
  spdlog::register_logger(logger);
  return logger;
}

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
                       const std::exception* error, std::chrono::system_clock::time_point time) {
  auto list = handlers().list.load();
  if (list->empty()) return;
  LogRecord record{.level = level,
                   .category = category,
                   .format = format ? std::string_view(format) : std::string_view(),
                   .time = time,
                   .threadId = currentThreadId(),
                   .error = error};
  for (const auto& handler : *list) handler->publish(record);
}

namespace {
// Whether every byte is printable ASCII (0x20..0x7e), eight bytes at a time.
bool isPlainAscii(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  std::uint64_t flagged = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const std::uint64_t below = (word - kOnes * 0x20) & ~word;  // a byte under 0x20 (or from 0x80) sets its high bit
    const std::uint64_t del = word ^ (kOnes * 0x7f);
    const std::uint64_t isDel = (del - kOnes) & ~del;  // a byte equal to 0x7f sets its high bit
    flagged |= word | below | isDel;
  }
  if (flagged & kHighs) return false;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7f) return false;
  }
  return true;
}
}  // namespace

LoggableText::LoggableText(std::string_view text) : original_(text) {
  // Plain printable ASCII within the bound, the common case, is taken as it is.
  const bool plain = text.size() <= kMaxLoggedTextBytes && isPlainAscii(text);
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

void formatPrintf(LineBuffer& line, const char* format, fmt::printf_args args) {
  fmt::detail::vprintf(line, fmt::string_view(format), args);
}

namespace {
// Room for any integer or character this formatter writes: a 64-bit value in decimal with its sign, or in hex.
constexpr std::size_t kValueRoom = 24;

char* writeHex(char* out, unsigned long long value) {
  char digits[16];
  char* end = digits + sizeof digits;
  char* it = end;
  do {
    *--it = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value);
  return std::copy(it, end, out);
}

template <typename T>
char* writeDecimal(char* out, T value) {
  const fmt::format_int text(value);
  return std::copy(text.data(), text.data() + text.size(), out);
}

template <typename T>
void appendFixed(LineBuffer& line, T value, int precision) {
  fmt::basic_format_specs<char> specs;
  specs.type = fmt::presentation_type::fixed_lower;
  specs.precision = precision;
  fmt::detail::write<char>(fmt::appender(line), value, specs);
}

// Writes the line into room reserved up front, so that a line costs one reservation and plain copies.
class QuickLine {
 public:
  QuickLine(LineBuffer& line, std::size_t room) : line_(line), before_(line.size()) { reserve(before_, room); }
  char*& out() { return out_; }
  // A value of unknown length (a fixed-point number) goes through fmt, then the room is reserved again.
  template <typename Write>
  void viaFmt(std::size_t roomAfter, Write&& write) {
    line_.resize(static_cast<std::size_t>(out_ - line_.data()));
    write(line_);
    reserve(line_.size(), roomAfter);
  }
  bool finish() {
    line_.resize(static_cast<std::size_t>(out_ - line_.data()));
    return true;
  }
  bool refuse() {
    line_.resize(before_);
    return false;
  }

 private:
  void reserve(std::size_t at, std::size_t room) {
    line_.resize(at + room);
    out_ = line_.data() + at;
  }
  LineBuffer& line_;
  std::size_t before_;
  char* out_ = nullptr;
};

std::size_t roomFor(const LineArg& arg) {
  return arg.kind == LineArg::Kind::TEXT ? arg.text.size() : kValueRoom;
}
}  // namespace

bool formatCommonConversions(LineBuffer& line, const char* format, const LineArg* args, std::size_t count) {
  using Kind = LineArg::Kind;
  const char* const end = format + std::strlen(format);
  std::size_t valuesRoom = 0;
  for (std::size_t i = 0; i < count; ++i) valuesRoom += roomFor(args[i]);
  QuickLine quick(line, static_cast<std::size_t>(end - format) + valuesRoom);
  char*& out = quick.out();
  std::size_t next = 0;
  for (const char* it = format;;) {
    // Literal runs are short: copied while scanning, without a call per run.
    while (it != end && *it != '%') *out++ = *it++;
    if (it == end) return quick.finish();
    ++it;
    if (*it == '%') {
      *out++ = '%';
      ++it;
      continue;
    }
    // Flags, widths and argument numbers are fmt's.
    if (*it == '-' || *it == '+' || *it == ' ' || *it == '#' || *it == '*' || (*it >= '0' && *it <= '9')) {
      return quick.refuse();
    }
    int precision = -1;
    if (*it == '.') {
      ++it;
      if (*it == '*') return quick.refuse();
      precision = 0;
      for (int digits = 0; *it >= '0' && *it <= '9'; ++it, ++digits) {
        if (digits == 6) return quick.refuse();
        precision = precision * 10 + (*it - '0');
      }
    }
    bool wideTarget = false;  // every length but h and L means 64 bits here
    if (*it == 'l') {
      wideTarget = true;
      if (*++it == 'l') ++it;
    } else if (*it == 'z' || *it == 'j' || *it == 't') {
      wideTarget = true;
      ++it;
    }
    if (!*it || next == count) return quick.refuse();
    const LineArg& arg = args[next++];
    valuesRoom -= roomFor(arg);
    const bool integer = arg.kind == Kind::INTEGER && precision < 0;
    switch (*it++) {
      case 's':
        if (arg.kind != Kind::TEXT || precision >= 0 || wideTarget) return quick.refuse();
        out = std::copy(arg.text.begin(), arg.text.end(), out);
        break;
      case 'd':
      case 'i':
        if (!integer) return quick.refuse();
        // fmt narrows to int when neither the length modifier nor the stored value is wider.
        out = writeDecimal(out,
                           !wideTarget && arg.narrow ? static_cast<long long>(static_cast<int>(arg.wide)) : arg.wide);
        break;
      case 'u':
        if (!integer) return quick.refuse();
        out = writeDecimal(out, arg.bits);
        break;
      case 'x':
        if (!integer) return quick.refuse();
        out = writeHex(out, arg.bits);
        break;
      case 'c':
        if ((arg.kind != Kind::INTEGER && arg.kind != Kind::CHAR) || precision >= 0 || wideTarget) {
          return quick.refuse();
        }
        *out++ = static_cast<char>(arg.bits);
        break;
      case 'f': {
        if (wideTarget || (arg.kind != Kind::DOUBLE && arg.kind != Kind::FLOAT)) return quick.refuse();
        const auto roomAfter = static_cast<std::size_t>(end - it) + valuesRoom;
        quick.viaFmt(roomAfter, [&](LineBuffer& buffer) {
          if (arg.kind == Kind::DOUBLE) {
            appendFixed(buffer, arg.real, precision);
          } else {
            appendFixed(buffer, static_cast<float>(arg.real), precision);
          }
        });
        break;
      }
      default:
        return quick.refuse();
    }
  }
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
    s.root->remove(s.file);
    s.file->flush();
    s.file.reset();
  }
  if (s.console && (!settings.console || settings.consoleToStderr != s.consoleToStderr)) {
    s.root->remove(s.console);
    s.console.reset();
  }
  if (settings.console && !s.console) {
    if (settings.consoleToStderr) {
      s.console = std::make_shared<spdlog::sinks::stderr_sink_st>();
    } else {
      s.console = std::make_shared<spdlog::sinks::stdout_sink_st>();
    }
    s.consoleToStderr = settings.consoleToStderr;
    s.console->set_formatter(makeLogFormatter());
    s.root->add(s.console, true);
  }
  if (!settings.file.empty()) {
    auto file = std::make_shared<DailyRotatingFileSink>(settings.file, settings.keptFiles, settings.maxFileBytes);
    file->set_formatter(makeLogFormatter());
    s.root->add(file, true);
    s.file = file;
  }
  s.level = settings.level;
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) { logger->set_level(settings.level); });
}

void setExtraLogSink(std::shared_ptr<spdlog::sinks::sink> sink) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.extra) s.root->remove(s.extra);
  s.extra = std::move(sink);
  if (s.extra) {
    s.extra->set_formatter(makeLogFormatter());
    s.root->add(s.extra, false);
  }
}

void shutdownLogging() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.file) {
    s.root->remove(s.file);
    s.file->flush();
    s.file.reset();
  }
  s.root->flush();
}

namespace {

// The code point of a well-formed sequence of two to four bytes.
char32_t codePointOf(std::string_view sequence) {
  auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[k])); };
  if (sequence.size() == 2) return ((byte(0) & 0x1f) << 6) | (byte(1) & 0x3f);
  if (sequence.size() == 3) return ((byte(0) & 0x0f) << 12) | ((byte(1) & 0x3f) << 6) | (byte(2) & 0x3f);
  if (sequence.size() == 4) {
    return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3f) << 12) | ((byte(2) & 0x3f) << 6) | (byte(3) & 0x3f);
  }
  return 0;
}

// Characters a reader does not see as what they do: the C1 controls, which terminals act on; the line and
// paragraph separators, which break a line in many viewers; and the format characters (Unicode category Cf),
// among them the marks and overrides that turn the rest of a line around, the zero-width ones and the byte-order
// mark. A name that holds one looks like another.
constexpr std::pair<char32_t, char32_t> kInvisibleRanges[] = {
    {0x0080, 0x009f},   {0x00ad, 0x00ad},   {0x0600, 0x0605},   {0x061c, 0x061c},   {0x06dd, 0x06dd},
    {0x070f, 0x070f},   {0x0890, 0x0891},   {0x08e2, 0x08e2},   {0x180e, 0x180e},   {0x200b, 0x200f},
    {0x2028, 0x202e},   {0x2060, 0x2064},   {0x2066, 0x206f},   {0xfeff, 0xfeff},   {0xfff9, 0xfffb},
    {0x110bd, 0x110bd}, {0x110cd, 0x110cd}, {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
    {0xe0001, 0xe0001}, {0xe0020, 0xe007f},
};
// Every sequence of those starts with one of these lead bytes.
constexpr std::string_view kInvisibleLeadBytes = "\xc2\xd8\xdb\xdc\xe0\xe1\xe2\xef\xf0\xf3";

bool isInvisibleControl(char32_t c) {
  auto after = std::upper_bound(std::begin(kInvisibleRanges), std::end(kInvisibleRanges), c,
                                [](char32_t code, const auto& range) { return code < range.first; });
  return after != std::begin(kInvisibleRanges) && c <= std::prev(after)->second;
}

}  // namespace

std::string escapeControlCharacters(std::string_view text) {
  auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  bool mayHideControls = text.find_first_of(kInvisibleLeadBytes) != std::string_view::npos;
  if (std::none_of(text.begin(), text.end(), isControl) && !mayHideControls && isValidUtf8(text)) {
    return std::string(text);
  }
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A byte that is no part of a well-formed sequence is written as its value, so the line stays UTF-8.
      std::size_t malformed = 0;
      if (auto length = utf8SequenceLength(text, i, &malformed)) {
        auto sequence = text.substr(i, length);
        auto code = static_cast<std::uint32_t>(codePointOf(sequence));
        if (!isInvisibleControl(code)) {
          escaped.append(sequence);
        } else if (code > 0xffff) {
          escaped += fmt::format("\\U{:08x}", code);
        } else {
          escaped += fmt::format("\\u{:04x}", code);
        }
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
