/*
 * Drives the tracker with made-up times and compares its closed intervals, screen times and
 * snapshots with values worked out by hand; no real clock is involved. The last test covers the
 * weighted selector with scripted draws, so its picks are fixed as well.
 */
#include "autocut/scheduler/shot_screen_time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "autocut/scheduler/weighted_random_selector.h"
#include "autocut/statemachine/testing/scripted_random_source.h"

namespace tavo::autocut {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Closed = ShotScreenTimeTracker::ClosedInterval;

// Nanoseconds in one second, so 300 * s equals kSchedulerWindowNanos.
constexpr std::int64_t s = 1'000'000'000;
const ShotId A{ShotKind::PRESET, 1};
const ShotId B{ShotKind::PRESET, 2};
// Shares its id with A, so a lookup or sort that ignored the kind would mix the two up.
const ShotId D{ShotKind::DEVICE, 1};

TEST(ShotScreenTimeTrackerTest, ObservationsAccountTheTimeToTheShotsThatWereLive) {
  ShotScreenTimeTracker tracker(300 * s);
  // A fresh tracker has an empty live set, so an empty first observation is no change.
  EXPECT_FALSE(tracker.observe({}, 0));

  ShotScreenTimeTracker stays(300 * s);
  EXPECT_TRUE(stays.observe({A}, 0));
  EXPECT_FALSE(stays.observe({A}, 1 * s));
  EXPECT_FALSE(stays.observe({A}, 2 * s));
  EXPECT_THAT(stays.closedIntervals(A), ElementsAre(Closed{0, 2 * s}));
  // 2 s are closed and the third is the running stretch, which the read adds without storing it.
  EXPECT_EQ(stays.getScreenTimeNanos(A, 3 * s), 3 * s);
  // The same time again accounts nothing and only takes the new set.
  EXPECT_TRUE(stays.observe({B}, 2 * s));
  EXPECT_THAT(stays.closedIntervals(A), ElementsAre(Closed{0, 2 * s}));

  ShotScreenTimeTracker cuts(300 * s);
  EXPECT_TRUE(cuts.observe({A}, 0));
  EXPECT_TRUE(cuts.observe({B}, 10 * s));
  EXPECT_TRUE(cuts.observe({}, 20 * s));
  EXPECT_THAT(cuts.closedIntervals(A), ElementsAre(Closed{0, 10 * s}));
  EXPECT_THAT(cuts.closedIntervals(B), ElementsAre(Closed{10 * s, 20 * s}));
  // D was never live, and A's time under the same id must not count for it.
  EXPECT_EQ(cuts.getScreenTimeNanos(D, 20 * s), 0);
}

TEST(ShotScreenTimeTrackerTest, TheWindowClipsReadsAndPrunesOnlyWhatEndedBeforeIt) {
  ShotScreenTimeTracker tracker(300 * s);
  tracker.observe({A}, 0);
  tracker.observe({}, 400 * s);
  // The window starts at 150 s, so 250 of the 400 s on air count.
  EXPECT_EQ(tracker.getScreenTimeNanos(A, 450 * s), 250 * s);
  // The read clips its sum only; the stored interval keeps its full length.
  EXPECT_THAT(tracker.closedIntervals(A), ElementsAre(Closed{0, 400 * s}));
  // The window now starts at 400 s, exactly where the interval ended, so the read removes it.
  EXPECT_EQ(tracker.getScreenTimeNanos(A, 700 * s), 0);
  EXPECT_THAT(tracker.closedIntervals(A), IsEmpty());
}

TEST(ShotScreenTimeTrackerTest, SnapshotsMergeTheRunningStretchAndSortByStartKindAndId) {
  ShotScreenTimeTracker tracker(300 * s);
  tracker.observe({B, D}, 10 * s);
  // B and D get a closed interval of 10 to 20 s here and run on. The snapshot must join both
  // parts, while A has nothing closed yet.
  tracker.observe({A, B, D}, 20 * s);
  auto snapshot = tracker.snapshot(25 * s);
  EXPECT_EQ(snapshot.windowNanos, 300 * s);
  EXPECT_EQ(snapshot.observedAtNanos, 25 * s);
  EXPECT_EQ(snapshot.liveShotIds, (std::set<ShotId>{A, B, D}));
  // B and D tie on their start, so the kind decides and the preset comes first; A follows because
  // it starts later.
  EXPECT_THAT(snapshot.intervals, ElementsAre(ShotScreenTimeInterval{B, 10 * s, std::nullopt},
                                              ShotScreenTimeInterval{D, 10 * s, std::nullopt},
                                              ShotScreenTimeInterval{A, 20 * s, std::nullopt}));
  tracker.observe({}, 30 * s);
  // A still sorts last, and with no shot live its end is now a number instead of null.
  EXPECT_EQ(tracker.snapshot(30 * s).intervals[2].toString(),
            "ShotScreenTimeInterval[shotId=ShotId[kind=PRESET, id=1], startNanos=20000000000, endNanos=30000000000]");
}

TEST(ShotScreenTimeTrackerTest, AClockThatRunsBackwardsStartsAfresh) {
  ShotScreenTimeTracker tracker(300 * s);
  tracker.observe({A}, 10 * s);
  // The read alone detects the earlier time and clears the tracker, as the empty interval list
  // shows.
  EXPECT_EQ(tracker.getScreenTimeNanos(A, 5 * s), 0);
  EXPECT_THAT(tracker.closedIntervals(A), IsEmpty());

  tracker.observe({A}, 10 * s);
  auto empty = tracker.snapshot(2 * s);
  EXPECT_EQ(empty, (ShotScreenTimeSnapshot{300 * s, 2 * s, {}, {}}));

  tracker.observe({A}, 10 * s);
  // The same shot is reported as a change, because the reset emptied the live set first. Time then
  // counts from 3 s, which leaves 1 s at 4 s.
  EXPECT_TRUE(tracker.observe({A}, 3 * s));
  EXPECT_EQ(tracker.getScreenTimeNanos(A, 4 * s), 1 * s);
}

TEST(WeightedRandomSelectorTest, DrawsOnceInProportionToTheWeights) {
  testing::ScriptedRandomSource random;
  // A single candidate is returned without a draw, so the source's sequence is not used up.
  std::vector<WeightedValue<std::string>> one{{"only", 1e300}};
  EXPECT_EQ(WeightedRandomSelector::select(one, random), "only");
  EXPECT_THAT(random.takeDraws(), IsEmpty());

  std::vector<WeightedValue<std::string>> two{{"first", 1.0}, {"second", 3.0}};
  // The total weight is 4, so the draws give targets of about 2 and 0.8. The running sum passes 2
  // only at the second candidate (1, then 4) and passes 0.8 at the first.
  random.floats({0.5f, 0.2f});
  EXPECT_EQ(WeightedRandomSelector::select(two, random), "second");
  EXPECT_EQ(WeightedRandomSelector::select(two, random), "first");
  EXPECT_THAT(random.takeDraws(), ElementsAre("double", "double"));

  // Returns the text of an std::invalid_argument; another exception type would escape and fail the
  // test.
  auto message = [&](auto&& action) {
    try {
      action();
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { WeightedRandomSelector::select(std::vector<WeightedValue<int>>{}, random); }),
            "Cannot select from an empty list");
  // Each weight is finite and accepted by itself, but their sum overflows a double to infinity.
  std::vector<WeightedValue<int>> huge{{1, 1.7e308}, {2, 1.7e308}};
  EXPECT_EQ(message([&] { WeightedRandomSelector::select(huge, random); }), "Total weight must be finite");
  // The constructor refuses these, so select() does not meet them. Infinity and NaN fail the
  // finite check, zero and -1 the sign check.
  for (double weight : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_EQ(message([&] { WeightedValue<int>(1, weight); }), "Weight must be finite and positive") << weight;
  }
}

}  // namespace
}  // namespace tavo::autocut
