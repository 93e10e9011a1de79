#include "core/logging.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/rotating_file_sink.h"
#include "testing/file_size_limit.h"

namespace tavo::core {
namespace {

// Everything logged while it lives, as the file would hold it.
class LoggedText {
 public:
  LoggedText() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) { setExtraLogSink(sink_); }
  ~LoggedText() { setExtraLogSink(nullptr); }
  std::string text() {
    sink_->flush();
    return text_.str();
  }

 private:
  std::ostringstream text_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST(LoggingTest, InterpolatedTextsCannotBreakALine) {
  struct Case {
    std::string value;
    std::string logged;
  };
  for (const auto& c : {
           Case{"Cam\n2026-12-19 04:00:00,000 [1] INFO  [tavo.core] (main) forged", "Cam\\n2026-12-19 04:00:00,000"},
           Case{"a\r\nb", "a\\r\\nb"},
           Case{"\x1b[31mred\t\x7f", "\\x1b[31mred\\t\\x7f"},
           Case{"back\\slash and ümlaut", "back\\slash and ümlaut"},
           // Bytes that are not UTF-8 would make the whole file unreadable to a UTF-8 reader.
           Case{"name\xff\xfe ok \xc3", "name\\xff\\xfe ok \\xc3"},
           Case{"\xe2\x82 \xed\xa0\x80 \xc3\xa9", "\\xe2\\x82 \\xed\\xa0\\x80 \xc3\xa9"},
           // Characters that turn the rest of a line around or act on a terminal, beside ones that only look alike.
           Case{"report\xe2\x80\xae"
                "exe.txt",
                "report\\u202eexe.txt"},
           Case{"\xe2\x80\x8f\xe2\x81\xa6x\xe2\x81\xa9\xd8\x9c\xc2\x9b", "\\u200f\\u2066x\\u2069\\u061c\\u009b"},
           Case{"\xe2\x80\x94 \xe2\x82\xac \xc2\xa0 \xd8\xa7", "\xe2\x80\x94 \xe2\x82\xac \xc2\xa0 \xd8\xa7"},
           // Separators that break a line in many viewers, and format characters nobody sees.
           Case{"Mk\xe2\x80\xa8"
                "exe\xe2\x80\xa9",
                "Mk\\u2028exe\\u2029"},
           Case{"\xef\xbb\xbf"
                "admin\xe2\x80\x8b\xe2\x80\x8d\xe2\x81\xae\xc2\xad\xd8\x80",
                "\\ufeffadmin\\u200b\\u200d\\u206e\\u00ad\\u0600"},
           Case{"flag\xf3\xa0\x80\x81\xf3\xa0\x81\xbf\xf0\x9d\x85\xb3", "flag\\U000e0001\\U000e007f\\U0001d173"},
           Case{"\xef\xbf\xbd \xf0\x9f\x98\x80 \xe4\xb8\xad \xe2\x80\xa7 \xef\xbc\xa1",
                "\xef\xbf\xbd \xf0\x9f\x98\x80 \xe4\xb8\xad \xe2\x80\xa7 \xef\xbc\xa1"},
       }) {
    LoggedText log;
    Logger logger("tavo.test");
    logger.info("Device %s renamed", c.value);
    logger.info("Device %s renamed", c.value.c_str());
    logger.info("Device %s renamed", std::string_view(c.value));
    auto text = log.text();
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      EXPECT_NE(line.find("Device " + c.logged), std::string::npos) << line;
    }
    EXPECT_EQ(count, 3) << text;
  }
}

TEST(LoggingTest, OtherValuesAndTheFormatItselfStayAsTheyAre) {
  LoggedText log;
  Logger logger("tavo.test");
  const char* none = nullptr;
  logger.info("%d %.1f %c %s", 42, 0.5, 'x', none);
  logger.info("Two\tcolumns");
  auto text = log.text();
  EXPECT_NE(text.find("42 0.5 x (null)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Two\tcolumns\n"), std::string::npos) << text;
}

TEST(LoggingTest, LongTextsAreCutAtACharacterAndSayHowMuchIsLeftOut) {
  struct Case {
    std::string value;
    std::string logged;  // what the line holds of the value
  };
  const std::string full(kMaxLoggedTextBytes, 'n');
  const std::string almost(kMaxLoggedTextBytes - 1, 'n');
  for (const auto& c : {
           Case{full, full},
           Case{full + "x", full + "... (1 more bytes)"},
           Case{std::string(1'000'000, 'n'), full + "... (995904 more bytes)"},
           Case{almost + "\xc3\xbc", almost + "... (2 more bytes)"},  // "ü" across the bound stays whole
           Case{full + "\n", full + "... (1 more bytes)"},
       }) {
    SCOPED_TRACE(c.value.size());
    LoggedText log;
    Logger logger("tavo.test");
    logger.info("User %s saved", c.value);
    logger.warn(std::runtime_error(c.value), "Failed");
    auto text = log.text();
    EXPECT_NE(text.find("User " + c.logged + " saved\n"), std::string::npos);
    EXPECT_NE(text.find("Failed: " + c.logged + "\n"), std::string::npos);
    EXPECT_LT(text.size(), 2 * kMaxLoggedTextBytes + 400);
  }
}

// Sets one logger's level for a test and puts INFO back.
class LevelOf {
 public:
  LevelOf(const Logger& logger, spdlog::level::level_enum level) : logger_(spdlog::get(logger.category())) {
    logger_->set_level(level);
  }
  ~LevelOf() { logger_->set_level(spdlog::level::info); }

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

TEST(LoggingTest, TheMacrosBuildTheArgumentsOnlyWhenTheLevelIsOn) {
  LoggedText log;
  Logger logger("tavo.test.lazy");
  int built = 0;
  auto costly = [&] {
    ++built;
    return std::string("state\nnext");
  };
  {
    LevelOf level(logger, spdlog::level::info);
    TAVO_LOG_DEBUG(logger, "Debug %s", costly());
    TAVO_LOG_TRACE(logger, "Trace %s", costly());
    EXPECT_EQ(built, 0);
  }
  {
    LevelOf level(logger, spdlog::level::warn);
    TAVO_LOG_INFO(logger, "Info %s", costly());
    EXPECT_EQ(built, 0);
  }
  {
    LevelOf level(logger, spdlog::level::debug);
    TAVO_LOG_DEBUG(logger, "Debug %s", costly());
    TAVO_LOG_WARN(logger, std::runtime_error("broken\r"), "Warn %d %s", 7, costly());
    EXPECT_EQ(built, 2);
  }
  auto text = log.text();
  EXPECT_EQ(text.find("Trace"), std::string::npos) << text;
  EXPECT_EQ(text.find("Info"), std::string::npos) << text;
  // The same text the methods write, escapes and the error's tail included.
  EXPECT_NE(text.find("DEBUG [tavo.test.lazy] (" + currentThreadName() + ") Debug state\\nnext\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Warn 7 state\\nnext: broken\\r\n"), std::string::npos) << text;
}

// A line kept and written again must read as the call it stands for, and handlers must see the same format.
TEST(LoggingTest, AKeptLineIsWrittenAsTheCallWouldWriteIt) {
  class Formats final : public LogHandler {
   public:
    void publish(const LogRecord& record) noexcept override { seen.emplace_back(record.format); }
    std::vector<std::string> seen;
  };
  auto formats = std::make_shared<Formats>();
  addLogHandler(formats);
  LoggedText log;
  Logger logger("tavo.test.kept");
  const std::string name = "Cam\n2";
  logger.info("Preset %s(%d) at %.1f%%", name, 7, 12.34);
  const auto kept = Logger::formatted("Preset %s(%d) at %.1f%%", name, 7, 12.34);
  logger.writeFormatted(spdlog::level::info, "Preset %s(%d) at %.1f%%", kept);
  logger.writeFormatted(spdlog::level::info, "Plain", Logger::formatted("Plain"));
  {
    LevelOf level(logger, spdlog::level::warn);
    logger.writeFormatted(spdlog::level::info, "Preset %s(%d) at %.1f%%", kept);
  }
  removeLogHandler(formats);

  EXPECT_EQ(kept, "Preset Cam\\n2(7) at 12.3%");
  auto text = log.text();
  std::istringstream lines(text);
  std::vector<std::string> messages;
  for (std::string line; std::getline(lines, line);) messages.push_back(line.substr(line.find(") ") + 2));
  EXPECT_EQ(messages, (std::vector<std::string>{kept, kept, "Plain"})) << text;
  EXPECT_EQ(formats->seen, (std::vector<std::string>{"Preset %s(%d) at %.1f%%", "Preset %s(%d) at %.1f%%", "Plain"}));
}

// A line reads the clock once: the written line and the handlers' record tell the same moment, on every path.
TEST(LoggingTest, TheLineAndItsRecordShareOneClockReading) {
  using Time = std::chrono::system_clock::time_point;
  class Times final : public LogHandler {
   public:
    void publish(const LogRecord& record) noexcept override { seen.push_back(record.time); }
    std::vector<Time> seen;
  };
  class LineTimes final : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<Time> seen;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override { seen.push_back(msg.time); }
    void flush_() override {}
  };
  auto records = std::make_shared<Times>();
  auto lines = std::make_shared<LineTimes>();
  addLogHandler(records);
  setExtraLogSink(lines);
  Logger logger("tavo.test.time");
  logger.info("Plain");
  logger.info("With %d", 1);
  logger.warn(std::runtime_error("cause"), "Failed %d", 3);
  logger.writeFormatted(spdlog::level::info, "Kept %d", Logger::formatted("Kept %d", 2));
  const Time shared = Logger::lineTime() - std::chrono::hours(1);  // not a moment the clock gives now
  logger.writeFormatted(spdlog::level::info, "Kept %d", Logger::formatted("Kept %d", 4), shared);
  logger.writeFormatted(spdlog::level::debug, "Kept %d", Logger::formatted("Kept %d", 5), shared);  // off
  setExtraLogSink(nullptr);
  removeLogHandler(records);

  ASSERT_EQ(lines->seen.size(), 5u);
  EXPECT_EQ(records->seen, lines->seen);
  EXPECT_EQ(lines->seen.back(), shared);
}

// debug and trace refuse a text built for the call, which TAVO_LOG_DEBUG would build only when it is written.
template <typename T>
concept DebugTakes = requires(const Logger& logger, T&& value) {
  logger.debug("%s", std::forward<T>(value));
};
static_assert(!DebugTakes<std::string>);
static_assert(DebugTakes<const std::string&>);
static_assert(DebugTakes<std::string&>);
static_assert(DebugTakes<const char*>);
static_assert(DebugTakes<int>);

// A text is taken as it is only when every byte is printable ASCII, wherever the one that is not sits.
TEST(LoggingTest, ATextIsTakenAsItIsOnlyWhenEveryByteIsPrintable) {
  for (char byte : {'\0', '\x1f', '\x7f', '\x80', '\xc3', '\xff', ' ', '~'}) {
    for (std::size_t size : {1u, 7u, 8u, 9u, 17u, 24u}) {
      for (std::size_t at = 0; at < size; ++at) {
        std::string text(size, 'a');
        text[at] = byte;
        const detail::LoggableText loggable(text);
        EXPECT_EQ(loggable.view(), loggableText(text)) << int(static_cast<unsigned char>(byte)) << " at " << at;
        const bool printable = byte >= 0x20 && byte < 0x7f;
        EXPECT_EQ(loggable.view().data() == text.data(), printable) << int(static_cast<unsigned char>(byte));
      }
    }
  }
}

// A line formatted as the logger does, or "<error>" where the format cannot take the values.
template <typename... Values>
std::string formatted(const char* format, const Values&... values) {
  detail::LineBuffer line;
  try {
    detail::formatLine(line, format, values...);
  } catch (const fmt::format_error&) {
    return "<error>";
  }
  return fmt::to_string(line);
}

template <typename... Values>
std::string byFmt(const char* format, const Values&... values) {
  try {
    return fmt::sprintf(format, values...);
  } catch (const fmt::format_error&) {
    return "<error>";
  }
}

// Every directive the code base logs with, and the forms left to fmt, against every kind of value a line is given:
// the quick formatter must write what fmt's printf writes, conversions of a value to the directive's type included.
TEST(LoggingTest, LinesReadAsFmtsPrintfWritesThem) {
  const char* formats[] = {"%s",   "%d", "%i",   "%u",    "%x",   "%c",   "%ld",    "%lld", "%llu",   "%lu",  "%zu",
                           "%zd",  "%f", "%.0f", "%.1f",  "%.2f", "%.3f", "%.f",    "%%",   "a%%b%s", "%lf",  "%hd",
                           "%hhu", "%e", "%g",   "%p",    "%5d",  "%-3s", "%05.1f", "%+d",  "%.3s",   "%1$s", "%",
                           "x%",   "%q", "%.*f", "%.12f", "%lc",  "%ls",  "%#x",    "% d",  "%*d"};
  const auto values = std::make_tuple(
      0, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), std::numeric_limits<unsigned>::max(),
      std::numeric_limits<long long>::min(), std::numeric_limits<unsigned long long>::max(), std::size_t{42},
      std::int64_t{-5'000'000'000}, short{-2}, static_cast<unsigned short>(65535), static_cast<signed char>(-3),
      static_cast<unsigned char>(200), true, 'q', -0.0, 1e300, 0.125, 2.5, 0.05,
      std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 0.1f, -1.5f,
      std::string_view("abc"), std::string_view(""), std::string_view("50%"));
  for (const char* format : formats) {
    auto check = [&](const auto& value) {
      EXPECT_EQ(formatted(format, value), byFmt(format, value)) << format << " with " << fmt::format("{}", value);
    };
    std::apply([&](const auto&... value) { (check(value), ...); }, values);
  }
}

TEST(LoggingTest, LinesWithSeveralValuesReadAsFmtsPrintfWritesThem) {
  const std::string_view state = "StageState(0)";
  const std::string_view none = "None";
  const std::string_view job = "pano-1";
  struct Check {
    std::string ours;
    std::string fmt;
  };
  for (const auto& c : {
           Check{formatted("Current state: %s / %s. Next state: %s", state, state, none),
                 byFmt("Current state: %s / %s. Next state: %s", state, state, none)},
           Check{formatted("Panorama job %s stitching progress %.0f%%: %s", job, 99.5, none),
                 byFmt("Panorama job %s stitching progress %.0f%%: %s", job, 99.5, none)},
           Check{formatted("%d %.1f %c %s", 42, 0.25, 'x', job), byFmt("%d %.1f %c %s", 42, 0.25, 'x', job)},
           Check{formatted("#%d timed out after %lld ms (%zu left)", 7, 1500ll, std::size_t{3}),
                 byFmt("#%d timed out after %lld ms (%zu left)", 7, 1500ll, std::size_t{3})},
           // Taken over by fmt after the quick formatter wrote part of the line.
           Check{formatted("%s then %5d", job, 12), byFmt("%s then %5d", job, 12)},
           Check{formatted("%s and %s", job), byFmt("%s and %s", job)},
           Check{formatted("%s only", job, 1, none), byFmt("%s only", job, 1, none)},
           Check{formatted("no values"), byFmt("no values")},
       }) {
    EXPECT_EQ(c.ours, c.fmt);
  }
}

// The server's file holds each line when the call returns, and later lines follow in order.
TEST(LoggingTest, ALineIsInTheFileWhenTheCallReturns) {
  const auto folder = std::filesystem::temp_directory_path() / ("logging_test_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  configureLogging({.file = folder / "logs.log", .console = false});
  Logger logger("tavo.test.file");
  auto fileText = [&] {
    std::ifstream file(folder / "logs.log");
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  logger.info("First %s", std::string_view("line"));
  EXPECT_NE(fileText().find("INFO  [tavo.test.file] (" + currentThreadName() + ") First line\n"), std::string::npos);
  logger.warn("Second %d", 2);
  const auto text = fileText();
  EXPECT_NE(text.find("First line\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WARN  [tavo.test.file]"), std::string::npos) << text;
  EXPECT_LT(text.find("First line"), text.find("Second 2")) << text;
  configureLogging({.file = ""});
  std::filesystem::remove_all(folder);
}

// A log file at the file-size limit of a service manager or container (in a child process, which ignores
// SIGXFSZ as the server does): the lines past it are missing from the file, stderr says so once, naming the file
// wherever the server was started and the limit, and the next run begins below the line that was cut short.
TEST(LoggingTest, ALogFileThatCannotBeWrittenSaysSoOnceAndTheNextRunBeginsOnALineOfItsOwn) {
  const auto folder = std::filesystem::temp_directory_path() / ("logging_limit_test_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto file = folder / "logs" / "logs.log";
  const std::string text(99, 'x');
  auto child = tavo::testing::runUnderFileSizeLimit(4096, [&] {
    if (::chdir(folder.c_str()) != 0) return std::string("no working folder");
    DailyRotatingFileSink sink("logs/logs.log", 30, 1000000);
    sink.set_pattern("%v");
    for (int i = 0; i < 100; ++i) {
      sink.log(spdlog::details::log_msg("tavo.test", spdlog::level::info, text));
      sink.flush();
    }
    return std::string();
  });
  EXPECT_EQ(child.signal, 0);
  EXPECT_EQ(child.said, "Cannot write the log file " + file.string() +
                            ": The file-size limit of 4096 bytes was reached (File too large); the console still gets "
                            "every line\n");
  EXPECT_EQ(std::filesystem::file_size(file), 4096u);
  {
    DailyRotatingFileSink sink(file, 30, 1000000);
    sink.set_pattern("%v");
    sink.log(spdlog::details::log_msg("tavo.test", spdlog::level::info, "the next run"));
    sink.flush();
  }
  std::ifstream in(file, std::ios::binary);
  const std::string written(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(written.substr(4000, 96), text.substr(0, 96)) << "the line cut at the limit";
  EXPECT_EQ(written.substr(4096), "\nthe next run\n");
  std::filesystem::remove_all(folder);
}

TEST(LoggingTest, ALogFolderThatCannotBeMadeSaysWhy) {
  // The kernel's own tree takes no new folder, not even from root.
  try {
    DailyRotatingFileSink sink("/sys/tavo-log-test/logs/logs.log", 30, 1000);
    FAIL() << "a log folder was made under /sys";
  } catch (const spdlog::spdlog_ex& error) {
    std::string text = error.what();
    EXPECT_TRUE(text.starts_with("Cannot create the log folder /sys/tavo-log-test/logs: ")) << text;
    EXPECT_EQ(text.find("No such file or directory"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tavo::core
