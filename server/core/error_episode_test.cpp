#include "core/error_episode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/testing/captured_log.h"

namespace tavo::core {
namespace {

using ::testing::ElementsAre;

TEST(ErrorEpisode, RepeatsAreCountedAndTheEndSaysHowOften) {
  input::testing::CapturedLog log;
  ErrorEpisode episode(Logger("tavo.test"), "PTZF inquiry failed: ");
  for (int i = 0; i < 12; ++i) episode.failed("Connection refused");
  EXPECT_EQ(episode.count(), 12);
  episode.failed("Timed out");
  episode.recovered();
  episode.recovered();
  episode.failed("Timed out");
  episode.recovered();
  EXPECT_THAT(log.lines(), ElementsAre("PTZF inquiry failed: Connection refused",
                                       "PTZF inquiry failed: Connection refused (10 times in a row)",
                                       "PTZF inquiry failed: Connection refused (12 times in a row, now over)",
                                       "PTZF inquiry failed: Timed out", "PTZF inquiry failed: Timed out"));
  EXPECT_EQ(episode.count(), 0);
}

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
  for (int i = 0; i < 3; ++i) episode.failed("Request " + std::to_string(i) + " refused", "Request refused");
  episode.recovered();
  EXPECT_THAT(log.lines(), ElementsAre("Request 0 refused", "Request refused (3 times in a row, now over)"));
}

}  // namespace
}  // namespace tavo::core
