#include "core/logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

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

}  // namespace
}  // namespace tavo::core
