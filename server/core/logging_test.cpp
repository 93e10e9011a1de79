#include "core/logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <string>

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

}  // namespace
}  // namespace tavo::core
