/*
 * Drives the filter through line reports on a simulated stopwatch that the tests move by hand, so
 * the 800 ms limits can be checked to the nanosecond. Because the filter acts only on reports, a
 * test advances the clock and then reports again before it looks at the dominant line. The
 * expected outcomes rest on the smoothed levels, which depend on how many reports a line has made.
 * The last test uses a running stopwatch and several threads instead.
 */
#include "detection/audio/multispeaker/audio_level_filter.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "core/simulated_stopwatch.h"

namespace tavo::detection::audio::multispeaker {
namespace {

using namespace std::chrono_literals;

class AudioLevelFilterTest : public ::testing::Test {
 protected:
  void advance(std::chrono::nanoseconds duration) { clock_.sleep(duration); }
  // Makes `line` dominant: a steady full level, promoted once its candidacy is over 800 ms old.
  void makeDominant(const AudioLinePtr& line) {
    // Needs a filter without a louder dominant line or candidate. For a fresh line the first
    // report opens the candidacy, the second promotes it and leaves its smoothed level at 0.19.
    line->updateLevel(std::nullopt, 1.0);
    advance(800ms + 1ns);
    line->updateLevel(std::nullopt, 1.0);
    ASSERT_EQ(filter_.getDominantLine(), line);
  }

  // Declared before the filter, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  core::SimulatedStopwatch clock_;
  AudioLevelFilter filter_{clock_};
};

TEST_F(AudioLevelFilterTest, CandidateIsPromotedOnlyAfterMoreThan800ms) {
  auto line = filter_.addLine("desk");
  line->updateLevel(std::nullopt, 1.0);
  EXPECT_DOUBLE_EQ(line->smoothedLevel(), 0.1);
  EXPECT_EQ(filter_.getDominantLine(), nullptr);
  advance(800ms);
  line->updateLevel(std::nullopt, 1.0);
  EXPECT_EQ(filter_.getDominantLine(), nullptr);  // exactly 800 ms is not more
  // The extra nanosecond promotes nothing by itself; the line has to report once more.
  advance(1ns);
  line->updateLevel(std::nullopt, 1.0);
  EXPECT_EQ(filter_.getDominantLine(), line);
}

TEST_F(AudioLevelFilterTest, LevelsAreClampedAndSmoothed) {
  auto line = filter_.addLine(std::nullopt);
  struct Case {
    double given, stored;
  };
  // The cases share one line, so each average builds on the one before: 0, 0.1, 0.13 and 0.117.
  for (auto [given, stored] : {Case{-0.5, 0.0}, Case{3.0, 1.0}, Case{0.4, 0.4},
                               Case{std::numeric_limits<double>::quiet_NaN(), 0.0}}) {
    const double before = line->smoothedLevel();
    line->updateLevel(std::nullopt, given);
    EXPECT_EQ(line->level(), stored) << given;
    EXPECT_DOUBLE_EQ(line->smoothedLevel(), 0.1 * stored + 0.9 * before) << given;
  }
  line->updateLevel("renamed", 0.0);
  EXPECT_EQ(line->name(), "renamed");
  // A report without a name must keep the last one given.
  line->updateLevel(std::nullopt, 0.0);
  EXPECT_EQ(line->name(), "renamed");
}

TEST_F(AudioLevelFilterTest, ChallengerMustBeStrictlyLouderThanTheDominantLine) {
  auto dominant = filter_.addLine("a");
  auto challenger = filter_.addLine("b");
  makeDominant(dominant);
  // Same history: equal smoothed levels never qualify, so no candidate waits when the dominant line goes.
  challenger->updateLevel(std::nullopt, 1.0);
  challenger->updateLevel(std::nullopt, 1.0);
  ASSERT_DOUBLE_EQ(challenger->smoothedLevel(), dominant->smoothedLevel());
  // This lowers the dominant line to 0.171, below the challenger's 0.19. Only a report of its own
  // could now make the challenger a candidate, and none follows.
  dominant->updateLevel(std::nullopt, 0.0);
  advance(800ms + 1ns);
  dominant->updateLevel(std::nullopt, 0.0);
  EXPECT_EQ(filter_.getDominantLine(), nullptr);
}

TEST_F(AudioLevelFilterTest, DisqualifiedCandidateStartsItsTimeAnew) {
  auto dominant = filter_.addLine("a");
  auto challenger = filter_.addLine("b");
  dominant->updateLevel(std::nullopt, 0.1);
  advance(800ms + 1ns);
  dominant->updateLevel(std::nullopt, 0.1);
  ASSERT_EQ(filter_.getDominantLine(), dominant);  // smoothed 0.019

  challenger->updateLevel(std::nullopt, 1.0);  // 0.1: candidate
  advance(700ms);
  // From 0.09, the level falls below 0.019 at the 15th further silent report. After all 20 it is
  // about 0.011, and the next full report lifts it to about 0.11.
  challenger->updateLevel(std::nullopt, 0.0);  // 0.09: still louder
  for (int i = 0; i < 20; ++i) challenger->updateLevel(std::nullopt, 0.0);  // falls below 0.019: disqualified
  challenger->updateLevel(std::nullopt, 1.0);  // qualifies again: new candidacy
  // This is 900 ms after the first candidacy began but only 200 ms into the second, so a start
  // time that survived the disqualification would show up here as a promotion.
  advance(200ms);
  challenger->updateLevel(std::nullopt, 1.0);
  EXPECT_EQ(filter_.getDominantLine(), dominant);
  advance(600ms + 1ns);
  challenger->updateLevel(std::nullopt, 1.0);
  EXPECT_EQ(filter_.getDominantLine(), challenger);
}

TEST_F(AudioLevelFilterTest, LouderChallengerTakesOverTheCandidacy) {
  auto first = filter_.addLine("a");
  auto second = filter_.addLine("b");
  first->updateLevel(std::nullopt, 0.5);
  advance(500ms);
  second->updateLevel(std::nullopt, 1.0);  // louder: takes over, time restarts
  advance(400ms);
  // Smooths to 0.095, just under the 0.1 of the second line, whose time therefore runs on.
  first->updateLevel(std::nullopt, 0.5);  // no longer the candidate, not louder than it
  second->updateLevel(std::nullopt, 1.0);
  EXPECT_EQ(filter_.getDominantLine(), nullptr);
  // Together with the 400 ms before, the second line has now been candidate for 801 ms.
  advance(401ms);
  second->updateLevel(std::nullopt, 1.0);
  EXPECT_EQ(filter_.getDominantLine(), second);
}

TEST_F(AudioLevelFilterTest, SilenceThresholdOfTheDominantLine) {
  auto line = filter_.addLine("a");
  makeDominant(line);
  struct Step {
    double level;
    std::chrono::nanoseconds after;
    bool stillDominant;
  };
  // 0.001 is not silent; 0.0009 starts the silence time, a later 0.001 clears it.
  for (auto [level, after, dominant] :
       {Step{0.001, 2s, true}, Step{0.001, 2s, true}, Step{0.0009, 0ns, true}, Step{0.001, 900ms, true},
        Step{0.0009, 0ns, true}, Step{0.0009, 800ms, true}, Step{0.0009, 1ns, false}}) {
    // The wait comes before the report, so it is the gap since the previous step. In the last
    // three steps silence begins, lasts exactly 800 ms without effect, and ends the dominance 1 ns
    // later.
    advance(after);
    line->updateLevel(std::nullopt, level);
    EXPECT_EQ(filter_.getDominantLine() == line, dominant) << level;
  }
}

TEST_F(AudioLevelFilterTest, SilentDropPromotesTheCandidateAtOnce) {
  auto dominant = filter_.addLine("a");
  auto challenger = filter_.addLine("b");
  makeDominant(dominant);
  dominant->updateLevel(std::nullopt, 0.0);  // silent from now
  for (int i = 0; i < 3; ++i) challenger->updateLevel(std::nullopt, 1.0);  // 0.271 > 0.171: candidate
  advance(800ms + 1ns);
  // The challenger does not report after the wait, so only the drop of the dominant line can have
  // promoted it.
  dominant->updateLevel(std::nullopt, 0.0);
  EXPECT_EQ(filter_.getDominantLine(), challenger);
}

TEST_F(AudioLevelFilterTest, RemovingTheDominantLineDoesNotPromote) {
  auto dominant = filter_.addLine("a");
  auto challenger = filter_.addLine("b");
  makeDominant(dominant);
  // The smoothed levels are 0.1, 0.19 and 0.271 against a dominant 0.19: the second report only
  // ties, and the third makes the line candidate.
  for (int i = 0; i < 3; ++i) challenger->updateLevel(std::nullopt, 1.0);
  filter_.removeLine(dominant);
  EXPECT_EQ(filter_.getDominantLine(), nullptr);
  advance(800ms + 1ns);
  // Removing the dominant line left the candidacy and its start time untouched, so a single report
  // after the wait is enough.
  challenger->updateLevel(std::nullopt, 1.0);
  EXPECT_EQ(filter_.getDominantLine(), challenger);
}

// An owner may still be feeding a line when it removes it (a result racing a disable).
TEST_F(AudioLevelFilterTest, RemovedLineIsNeverTakenUpAgain) {
  auto line = filter_.addLine("desk");
  makeDominant(line);
  filter_.removeLine(line);
  // For a line still in use this report would open a candidacy and the one after the wait would
  // complete it.
  line->updateLevel(std::nullopt, 1.0);
  advance(800ms + 1ns);
  line->updateLevel(std::nullopt, 1.0);
  EXPECT_EQ(filter_.getDominantLine(), nullptr);
  EXPECT_DOUBLE_EQ(line->level(), 1.0);
}

TEST_F(AudioLevelFilterTest, OverrideWinsUntilClearedOrRemoved) {
  auto automatic = filter_.addLine("a");
  auto pinned = filter_.addLine("b");
  makeDominant(automatic);
  filter_.setDominantLineOverride(pinned);
  EXPECT_EQ(filter_.getDominantLine(), pinned);
  EXPECT_EQ(filter_.getDominantLineOverride(), pinned);
  filter_.setDominantLineOverride(nullptr);
  EXPECT_EQ(filter_.getDominantLine(), automatic);
  filter_.setDominantLineOverride(pinned);
  // Removal clears the override as well, and the automatic choice made earlier is still there
  // beneath it.
  filter_.removeLine(pinned);
  EXPECT_EQ(filter_.getDominantLine(), automatic);
  EXPECT_EQ(filter_.getDominantLineOverride(), nullptr);
}

TEST_F(AudioLevelFilterTest, DroppedHandleStaysValidWhileTheFilterNamesIt) {
  std::weak_ptr<AudioLine> weak;
  {
    auto line = filter_.addLine("gone");
    weak = line;
    makeDominant(line);
  }
  // The owner's handle went with the block above, so until this call the filter held the only one.
  auto dominant = filter_.getDominantLine();
  ASSERT_NE(dominant, nullptr);
  EXPECT_EQ(dominant->name(), "gone");
  // Two handles are left, the filter's and the local one; the line is destroyed only when both are
  // released.
  filter_.removeLine(dominant);
  dominant.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(AudioLevelFilterThreadsTest, LinesUpdateFromManyThreadsWhileReadersOverride) {
  core::Stopwatch clock;
  AudioLevelFilter filter(clock);
  std::vector<AudioLinePtr> lines;
  for (int i = 0; i < 4; ++i) lines.push_back(filter.addLine("line " + std::to_string(i)));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value, because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      // The levels cycle from 0 to 6/7, shifted by one step per thread, so silent and loud reports
      // from different lines mix.
      for (int n = 0; n < 2000; ++n) lines[i]->updateLevel(std::nullopt, ((n + i) % 7) / 7.0);
    });
  }
  threads.emplace_back([&] {
    for (int n = 0; n < 2000; ++n) {
      filter.setDominantLineOverride(n % 3 == 0 ? lines[n % 4] : nullptr);
      (void)filter.getDominantLine();
    }
  });
  for (auto& thread : threads) thread.join();
  filter.setDominantLineOverride(nullptr);
  for (const auto& line : lines) filter.removeLine(line);
  // The threads may interleave in any order, so the test asserts only what holds for each of them:
  // once all lines are removed, none can be dominant.
  EXPECT_EQ(filter.getDominantLine(), nullptr);
}

}  // namespace
}  // namespace tavo::detection::audio::multispeaker
