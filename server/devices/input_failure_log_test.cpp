#include "devices/input_failure_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/testing/log_capture.h"

namespace tavo::devices {
namespace {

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

// A camera that sends its login page with a fresh nonce at each request fails the same way each time.
TEST(InputFailureLogTest, ARedirectWhoseQueryChangesAtEachRequestIsOneFailure) {
  testing::LogCapture log;
  InputFailureLog failures;
  auto redirect = [](const std::string& nonce) {
    return "The source redirects to http://cam/login.html?nonce=" + nonce + " (HTTP 302): set that address";
  };
  EXPECT_EQ(failures.openFailed(nullptr, redirect("81f2")), redirect("81f2"));
  EXPECT_EQ(failures.openFailed(nullptr, redirect("c3d9e0")), redirect("81f2"));
  EXPECT_EQ(failures.count(), 2);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Input of device null failed to open: " + redirect("81f2")}));
}

}  // namespace
}  // namespace tavo::devices
