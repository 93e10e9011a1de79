/*
 * Drives BoxSort through update with hand-made boxes, one call per time step, and checks the ids
 * it returns along with the tracks it keeps. The tests build a BoxSort of their own, since ids and
 * the opening rules depend on what earlier steps left behind. Empty updates stand for a hidden
 * subject and carry a track towards losing its confirmation and being removed. The last test
 * leaves update aside and checks the conversions between a box and the filter state.
 */
#include "tracking/sort/box_sort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>
#include <opencv2/core.hpp>
#include <sstream>
#include <vector>

#include "core/logging.h"
#include "tracking/tracking_logger.h"

namespace tavo::tracking::sort {
namespace {

using detection::BoundingBox;
using Ids = std::vector<std::int32_t>;
using ::testing::HasSubstr;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The default size has area 0.02, twice the 0.01 below which a box is refused beside a new track,
// so a test meets that rule only when it passes a smaller size.
BoundingBox box(float centerX, float centerY, float width = 0.1f, float height = 0.2f, float score = 0.9f) {
  return BoundingBox::around(centerX, centerY, width, height, score);
}

Ids emptySteps(BoxSort& sort, int steps) {
  Ids last;
  for (int i = 0; i < steps; ++i) last = sort.update({});
  return last;
}

TEST(BoxSortTest, NewTracksGetIdsInDetectionOrder) {
  BoxSort sort(SortSettings::person());
  EXPECT_EQ(sort.update({box(0.2f, 0.5f), box(0.5f, 0.5f), box(0.8f, 0.5f)}), (Ids{0, 1, 2}));
  EXPECT_EQ(sort.trackers().size(), 3u);
  EXPECT_EQ(sort.update({}), Ids{});
}

TEST(BoxSortTest, OpeningRulesInTheirOrder) {
  const float minimum = SortSettings::person().minDetectionScore;
  struct Case {
    const char* name;
    std::vector<BoundingBox> detections;
    Ids expected;
  };
  // In the IoU case the boxes share their height, so 0.08 / 0.1 gives 0.8, over the 0.75 limit;
  // each overlaps the other, so both are refused, not just the later one. A refused detection uses
  // up no id: the box after the NaN one still gets 0.
  const Case cases[] = {
      {"score equal to the minimum", {box(0.5f, 0.5f, 0.1f, 0.2f, minimum)}, {0}},
      {"score just below", {box(0.5f, 0.5f, 0.1f, 0.2f, std::nextafter(minimum, 0.0f))}, {-1}},
      // Area 0.0099: refused only once a track was opened earlier in the same step.
      {"small box alone", {box(0.5f, 0.5f, 0.09f, 0.11f)}, {0}},
      {"small box after a new track", {box(0.2f, 0.5f), box(0.7f, 0.5f, 0.09f, 0.11f)}, {0, -1}},
      {"area 0.01 after a new track", {box(0.2f, 0.5f), box(0.7f, 0.5f, 0.1f, 0.1f)}, {0, 1}},
      {"IoU 0.8 between two detections", {box(0.5f, 0.5f, 0.1f, 0.2f), box(0.5f, 0.5f, 0.08f, 0.2f)}, {-1, -1}},
      {"two equal boxes", {box(0.5f, 0.5f), box(0.5f, 0.5f)}, {-1, -1}},
      {"NaN coordinates", {BoundingBox(kNan, 0.5f, 0.1f, 0.3f, 0.9f), box(0.7f, 0.5f)}, {-1, 0}},
  };
  for (const auto& c : cases) {
    BoxSort sort(SortSettings::person());
    EXPECT_EQ(sort.update(c.detections), c.expected) << c.name;
  }
}

TEST(BoxSortTest, NanDetectionBesideTracksNeitherMatchesNorEndsTheStep) {
  BoxSort sort(SortSettings::person());
  sort.update({box(0.3f, 0.5f), box(0.32f, 0.9f, 0.1f, 0.2f)});
  // Both detections overlap track 0, so the solver runs; the NaN box costs 0 everywhere.
  EXPECT_EQ(sort.update({box(0.3f, 0.5f), BoundingBox(0.25f, 0.35f, kNan, 0.6f, 0.9f), box(0.31f, 0.9f)}),
            (Ids{0, -1, 1}));
}

TEST(BoxSortTest, HorseBoxesKeepTheirDistanceFromTracks) {
  struct Case {
    float offset;
    std::int32_t expected;
  };
  // Boxes 0.1 wide: no overlap at either offset, so only the centre distance decides.
  for (const auto& c : {Case{0.14f, -1}, Case{0.15f, 1}}) {
    BoxSort sort(SortSettings::horse());
    sort.update({box(0.3f, 0.5f)});
    emptySteps(sort, 2);  // nothing recently seen, so the small-area rule stays out of the way
    EXPECT_EQ(sort.update({box(0.3f + c.offset, 0.5f)}), Ids{c.expected}) << c.offset;
  }
  // The same 0.14 gap that the horse settings refuse opens a track here, so the distance rule
  // comes from the settings.
  BoxSort person(SortSettings::person());
  person.update({box(0.3f, 0.5f)});
  emptySteps(person, 2);
  EXPECT_EQ(person.update({box(0.44f, 0.5f)}), Ids{1});
}

TEST(BoxSortTest, HeightsOutOfRatioNeverMatch) {
  struct Case {
    float height;
    bool matched;
  };
  // The factors lie just outside and inside the allowed ratios 0.4 to 2.5. At 0.45 the boxes share
  // width and centre, so the IoU is 0.45 and the cost -0.162.
  for (const auto& c : {Case{0.2f * 0.39f, false}, Case{0.2f * 2.6f, false}, Case{0.2f * 0.45f, true}}) {
    BoxSort sort(SortSettings::person());
    sort.update({box(0.5f, 0.5f, 0.1f, 0.2f)});
    const Ids ids = sort.update({box(0.5f, 0.5f, 0.1f, c.height)});
    // Only id 0 means a match; an unmatched box may give -1 or a new id, depending on the opening
    // rules.
    EXPECT_EQ(ids[0] == 0, c.matched) << c.height;
  }
  EXPECT_EQ(BoxSort::calculateCost(box(0.5f, 0.5f, 0.1f, 0.078f), box(0.5f, 0.5f, 0.1f, 0.2f)), 0.0);
  EXPECT_DOUBLE_EQ(BoxSort::calculateCost(box(0.5f, 0.5f), box(0.5f, 0.5f)), -0.36);
}

TEST(BoxSortTest, HiddenBoxKeepsItsIdUntilTheHundredAndFirstEmptyStep) {
  BoxSort sort(SortSettings::person());
  sort.update({box(0.2f, 0.5f), box(0.8f, 0.5f)});
  emptySteps(sort, 10);
  EXPECT_EQ(sort.update({box(0.2f, 0.5f)}), Ids{0});

  // Track 1 has already missed 11 steps, the 10 empty ones and the one that matched only track 0,
  // so it goes at the 90th of these. Track 0 has missed exactly 100 at their end and stays.
  emptySteps(sort, 100);
  EXPECT_EQ(sort.trackers().size(), 1u);  // track 1 went with the 101st step without a match
  emptySteps(sort, 1);
  EXPECT_TRUE(sort.trackers().empty());
  EXPECT_EQ(sort.update({box(0.2f, 0.5f)}), Ids{2});  // ids are not reused

  sort.reset();
  EXPECT_TRUE(sort.trackers().empty());
  EXPECT_EQ(sort.update({box(0.5f, 0.5f)}), Ids{0});
}

TEST(BoxSortTest, ConfirmedAtTheEndOfTheThirdMatch) {
  BoxSort sort(SortSettings::person());
  sort.update({box(0.5f, 0.5f)});
  // The step that opened the track does not count as a match, so confirmation takes four updates
  // in all.
  for (int step = 1; step <= 3; ++step) {
    sort.update({box(0.5f, 0.5f)});
    EXPECT_EQ(sort.trackers()[0]->confirmed(), step == 3) << step;
  }
  emptySteps(sort, 29);
  EXPECT_TRUE(sort.trackers()[0]->confirmed());
  emptySteps(sort, 1);
  EXPECT_FALSE(sort.trackers()[0]->confirmed());
  // One match is enough to confirm again: the earlier matches still count after the timeout.
  sort.update({box(0.5f, 0.5f)});
  EXPECT_TRUE(sort.trackers()[0]->confirmed());
}

// Two boxes move past each other at constant speed; while they overlap both tracks want both detections.
TEST(BoxSortTest, CrossingBoxesKeepTheirIdsThroughTheSolver) {
  std::ostringstream log;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
  core::setExtraLogSink(sink);
  // spdlog::get returns null for a name that is not registered, so this call has to come before
  // it.
  trackingLogger();
  spdlog::get("tavo.tracking")->set_level(spdlog::level::debug);

  BoxSort sort(SortSettings::person());
  // The centres are 0.6 - 0.04 x step apart, so the 0.1 wide boxes overlap in steps 13 to 17. At
  // step 15 both are centred on x 0.5 and differ only by 0.02 in y.
  for (int step = 0; step <= 30; ++step) {
    const float shift = 0.02f * static_cast<float>(step);
    const Ids ids = sort.update({box(0.2f + shift, 0.5f, 0.1f, 0.3f), box(0.8f - shift, 0.52f, 0.1f, 0.3f)});
    ASSERT_EQ(ids, (Ids{0, 1})) << "step " << step;
  }
  spdlog::get("tavo.tracking")->set_level(spdlog::level::info);
  // The sink refers to the local stream, so it is detached before the stream goes out of scope.
  core::setExtraLogSink(nullptr);

  // Both messages must appear: the first from steps where the boxes are apart, the second from
  // steps where candidates compete.
  EXPECT_THAT(log.str(), HasSubstr("Trivial solution possible, result: [Match[detectionIndex=0, trackerIndex=0], "
                                   "Match[detectionIndex=1, trackerIndex=1]]"));
  EXPECT_THAT(log.str(), HasSubstr("Hungarian algorithm returned [0, 1]"));
}

TEST(BoxSortTest, TrackWhoseAreaCollapsesIsRemovedInThatStep) {
  BoxSort sort(SortSettings::person());
  // A box shrinking steadily from area 0.5 to 0.05 gives the area a falling rate that carries it below 0 while the
  // box is hidden, long before the track would age out.
  for (int step = 0; step < 20; ++step) {
    const float area = 0.5f - 0.45f * static_cast<float>(step) / 19;
    // With the width at half the height, the area is height squared / 2 and the aspect ratio stays
    // 0.5, so only the area changes, by about 0.024 a step.
    const float height = std::sqrt(2 * area);
    ASSERT_EQ(sort.update({box(0.5f, 0.5f, height / 2, height)}), Ids{0});
  }
  int steps = 0;
  // Ageing out would take 101 empty steps, so a list emptied in fewer than 100 shows the collapse
  // as the cause.
  while (!sort.trackers().empty() && steps < 100) {
    ASSERT_TRUE(sort.trackers()[0]->getCurrentMeasurement().isFinite()) << "a lost track survived its step";
    sort.update({});
    ++steps;
  }
  EXPECT_LT(steps, 100);
}

TEST(BoxSortTest, DrawPaintsAConfirmedTrackInItsColour) {
  BoxSort sort(SortSettings::person());
  for (int step = 0; step < 4; ++step) sort.update({BoundingBox(0.2f, 0.6f, 0.2f, 0.8f, 1.0f)});
  ASSERT_TRUE(sort.trackers()[0]->confirmed());
  // Pixels of the left edges, above the label backgrounds that start 20 pixels left of each centre.
  cv::Mat image(400, 400, CV_8UC3, cv::Scalar::all(0));
  sort.draw(image);
  // Pixels are addressed by row, then column, and hold blue, green, red. The left edge is at
  // column 0.2 x 400 = 80, and row 100 lies between the box's top at 80 and bottom at 320.
  EXPECT_EQ(image.at<cv::Vec3b>(100, 80), cv::Vec3b(53, 57, 229));  // the palette colour of id 0

  sort.update({BoundingBox(0.2f, 0.6f, 0.2f, 0.8f, 1.0f), BoundingBox(0.7f, 0.9f, 0.1f, 0.5f, 1.0f)});
  cv::Mat second(400, 400, CV_8UC3, cv::Scalar::all(0));
  sort.draw(second);
  EXPECT_EQ(second.at<cv::Vec3b>(60, 280), cv::Vec3b(231, 231, 231));  // a new track is grey
}

TEST(KalmanBoxTrackerTest, StateConversions) {
  // The constructor takes xMin, xMax, yMin, yMax: this box spans 0.1 to 0.3 by 0.2 to 0.6. The
  // state starts with centre x, centre y, area and width / height.
  const BoxKalmanFilter::State state = KalmanBoxTracker::initialState(BoundingBox(0.1f, 0.3f, 0.2f, 0.6f, 0.5f));
  EXPECT_FLOAT_EQ(state[0], 0.2f);
  EXPECT_FLOAT_EQ(state[1], 0.4f);
  EXPECT_FLOAT_EQ(state[2], 0.2f * 0.4f);
  EXPECT_FLOAT_EQ(state[3], 0.5f);
  EXPECT_EQ(state[6], 0.0f);
  // Width 5 over height 0.01 would be 500; the ratio is capped at 100.
  EXPECT_EQ(KalmanBoxTracker::convertToInternalState(BoundingBox(0, 5, 0, 0.01f, 1))[3], 100.0f);

  const detection::BoundingBox back = KalmanBoxTracker::convertFromInternalState(state);
  EXPECT_NEAR(back.xMin(), 0.1f, 1e-6);
  EXPECT_NEAR(back.yMax(), 0.6f, 1e-6);
  // The state carries no score, so the 0.5 passed in comes back as 1.
  EXPECT_EQ(back.score(), 1.0f);

  BoxKalmanFilter::State collapsed = state;
  collapsed[2] = -0.01f;
  EXPECT_FALSE(KalmanBoxTracker::convertFromInternalState(collapsed).isFinite());
  BoxKalmanFilter::State flat = state;
  flat[3] = 0.0f;
  EXPECT_FALSE(KalmanBoxTracker::convertFromInternalState(flat).isFinite());
}

}  // namespace
}  // namespace tavo::tracking::sort
