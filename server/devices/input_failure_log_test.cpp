#include "devices/input_failure_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/testing/log_capture.h"

namespace tavo::devices {
namespace {

TEST(InputFailureLogTest, MeasuredFiguresAreLeftOutOfTheComparisonAndNothingElse) {
  struct Case {
    const char* text;
    const char* compared;
  };
  const Case cases[] = {
      {"Failed to connect to 127.0.0.1 port 22838 after 5001 ms: Timeout was reached",
       "Failed to connect to 127.0.0.1 port 22838 after # ms: Timeout was reached"},
      {"Operation timed out after 5000 milliseconds with 0 bytes received",
       "Operation timed out after # milliseconds with # bytes received"},
      {"no data for 5000 ms", "no data for # ms"},
      {"nothing came for 2.5 s", "nothing came for # s"},
      {"The source closes its stream after 3 pictures", "The source closes its stream after # pictures"},
      // Real differences stay: a status, a port, an address, a count without a unit, a number inside a word.
      {"HTTP 503 Service Unavailable", "HTTP 503 Service Unavailable"},
      {"GET http://10.0.0.5:8080/stream failed", "GET http://10.0.0.5:8080/stream failed"},
      {"10 unreadable parts in a row", "10 unreadable parts in a row"},
      {"cam5 s", "cam5 s"},
      {"5 sources", "5 sources"},
  };
  for (const auto& c : cases) EXPECT_EQ(InputFailureLog::withoutMeasures(c.text), c.compared) << c.text;
}

// A failure whose text carries a time it measured ("after 5000 ms", "after 5001 ms") is one failure: it keeps
// its first text in the log and on screen. Another status is another failure.
TEST(InputFailureLogTest, AFailureThatDiffersOnlyInMeasuredFiguresIsOneEpisodeWithItsFirstText) {
  testing::LogCapture log;
  InputFailureLog failures;
  const std::string first = "GET http://cam/stream failed: Failed to connect to cam port 80 after 5000 ms";
  EXPECT_EQ(failures.openFailed(nullptr, first), first);
  for (int i = 0; i < 9; ++i) {
    auto shown = failures.openFailed(nullptr, "GET http://cam/stream failed: Failed to connect to cam port 80 after " +
                                                  std::to_string(5001 + i % 2) + " ms");
    EXPECT_EQ(shown, first);
  }
  EXPECT_EQ(failures.count(), 10);
  EXPECT_EQ(failures.streamFailed(nullptr, "HTTP 500 Internal Server Error"), "HTTP 500 Internal Server Error");
  EXPECT_EQ(failures.streamFailed(nullptr, "HTTP 503 Service Unavailable"), "HTTP 503 Service Unavailable");
  failures.recovered();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Input of device null failed to open: " + first,
                             "Input of device null failed to open: " + first + " (10 times in a row)",
                             "Input of device null failed to open: " + first + " (10 times in a row, now over)",
                             "Input of device null failed: HTTP 500 Internal Server Error",
                             "Input of device null failed: HTTP 503 Service Unavailable",
                         }));
  EXPECT_FALSE(failures.retrying());
}

}  // namespace
}  // namespace tavo::devices
