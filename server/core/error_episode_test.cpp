/*
 * Checks how a run of failures becomes a few log lines, and which texts count as the same failure.
 * The tests that read the log create a CapturedLog first, drive an ErrorEpisode through failed and
 * recovered, and compare the captured lines in full and in order, so a surplus line fails as well
 * as a missing one. One table test calls comparedText directly, without an episode.
 */
#include "core/error_episode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/testing/captured_log.h"

namespace tavo::core {
namespace {

using ::testing::ElementsAre;

// Twelve equal failures give the first line and the reminder at 10; counts 11 and 12 write
// nothing. The new text then closes that episode with its total of 12 before it opens its own.
TEST(ErrorEpisode, RepeatsAreCountedAndTheEndSaysHowOften) {
  input::testing::CapturedLog log;
  ErrorEpisode episode(Logger("tavo.test"), "PTZF inquiry failed: ");
  for (int i = 0; i < 12; ++i) episode.failed("Connection refused");
  EXPECT_EQ(episode.count(), 12);
  episode.failed("Timed out");
  // This episode has a count of 1, so its end writes no line, and the second call finds no episode
  // to end.
  episode.recovered();
  episode.recovered();
  // The stored text was cleared by recovered, so the same words open a new episode and are logged
  // again.
  episode.failed("Timed out");
  episode.recovered();
  EXPECT_THAT(log.lines(), ElementsAre("PTZF inquiry failed: Connection refused",
                                       "PTZF inquiry failed: Connection refused (10 times in a row)",
                                       "PTZF inquiry failed: Connection refused (12 times in a row, now over)",
                                       "PTZF inquiry failed: Timed out", "PTZF inquiry failed: Timed out"));
  EXPECT_EQ(episode.count(), 0);
}

// The line for count 1 comes from opening the episode, the other three from isPowerOfTen. No end
// line is expected, because nothing ends the run.
TEST(ErrorEpisode, AnOutageThatLastsIsRemindedOfAtEachPowerOfTen) {
  input::testing::CapturedLog log;
  ErrorEpisode episode(Logger("tavo.test"), "Poll failed: ");
  for (int i = 0; i < 1000; ++i) episode.failed("gone");
  EXPECT_THAT(log.lines(),
              ElementsAre("Poll failed: gone", "Poll failed: gone (10 times in a row)",
                          "Poll failed: gone (100 times in a row)", "Poll failed: gone (1000 times in a row)"));
}

TEST(ErrorEpisode, TextsThatDifferOnlyByADetailAreRepeats) {
  input::testing::CapturedLog log;
  ErrorEpisode episode(Logger("tavo.test"), "");
  // The messages differ by their number, but the second argument is the same in all three, so the
  // count reaches 3.
  for (int i = 0; i < 3; ++i) episode.failed("Request " + std::to_string(i) + " refused", "Request refused");
  episode.recovered();
  EXPECT_THAT(log.lines(), ElementsAre("Request 0 refused", "Request refused (3 times in a row, now over)"));
}

TEST(ErrorEpisode, MeasuredFiguresAndAddressQueriesAreLeftOutOfTheComparisonAndNothingElse) {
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
      // A login page's nonce or a time in a redirect's target.
      {"The source redirects to http://cam/login.html?nonce=81f2 (HTTP 302): set that address",
       "The source redirects to http://cam/login.html (HTTP 302): set that address"},
      {"The source redirects to http://cam/login#81f2 (HTTP 302): set that address",
       "The source redirects to http://cam/login (HTTP 302): set that address"},
      {"GET http://cam/cgi-bin/aw_ptz?cmd=%23O&res=1&t=1700000000 failed: after 5 s",
       "GET http://cam/cgi-bin/aw_ptz failed: after # s"},
      // Real differences stay: a status, a port, an address, a count without a unit, a number inside a word, a
      // question that is no address.
      {"HTTP 503 Service Unavailable", "HTTP 503 Service Unavailable"},
      {"GET http://10.0.0.5:8080/stream failed", "GET http://10.0.0.5:8080/stream failed"},
      {"10 unreadable parts in a row", "10 unreadable parts in a row"},
      {"cam5 s", "cam5 s"},
      {"5 sources", "5 sources"},
      {"Is the camera on? 3 s", "Is the camera on? # s"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorEpisode::comparedText(c.text), c.compared) << c.text;
}

// A poll whose failure names what it measured keeps one episode, told with its first text.
TEST(ErrorEpisode, ARepeatThatDiffersOnlyInWhatItMeasuredIsTheSameFailure) {
  input::testing::CapturedLog log;
  ErrorEpisode episode(Logger("tavo.test"), "Poll failed: ", ErrorEpisode::Level::WARN);
  EXPECT_EQ(episode.failed("Connection timed out after 5000 milliseconds"),
            "Connection timed out after 5000 milliseconds");
  // Both texts compare as "Connection timed out after # milliseconds", so this call raises the
  // count to 2 and answers the text stored by the first.
  EXPECT_EQ(episode.failed("Connection timed out after 5001 milliseconds"),
            "Connection timed out after 5000 milliseconds");
  episode.failed("Could not resolve host: cam");
  EXPECT_THAT(log.lines(), ElementsAre("Poll failed: Connection timed out after 5000 milliseconds",
                                       "Poll failed: Connection timed out after 5000 milliseconds (2 times in a row, "
                                       "now over)",
                                       "Poll failed: Could not resolve host: cam"));
}

}  // namespace
}  // namespace tavo::core
