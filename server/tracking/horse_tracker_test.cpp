#include "tracking/horse_tracker.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"

namespace tavo::tracking {
namespace {

using detection::BoundingBox;
using detection::horse::HorseAndRiderPose;
using detection::horse::HorseEstimatorResult;

constexpr std::int64_t kStep = 33'333'333;

// A horse with its rider: horse box centred at (x, 0.6), rider above it; the saddle box is the lower rider half.
struct Rider {
  float x;
  float score;
  float halfWidth = 0.05f;
};

HorseAndRiderPose horseWithRider(const Rider& r) {
  return HorseAndRiderPose(std::vector<detection::KeyPoint>{},
                           BoundingBox(r.x - 2 * r.halfWidth, r.x + 2 * r.halfWidth, 0.4f, 0.8f, r.score),
                           BoundingBox(r.x - r.halfWidth, r.x + r.halfWidth, 0.2f, 0.5f, r.score));
}

class HorseTrackerTest : public ::testing::Test {
 protected:
  void step(std::int64_t nanos, const std::vector<Rider>& riders, const ptz::PTZState* state = nullptr) {
    std::vector<HorseAndRiderPose> poses;
    for (const Rider& r : riders) poses.push_back(horseWithRider(r));
    stepWith(nanos, HorseEstimatorResult({}, std::move(poses)), state);
  }
  void stepWith(std::int64_t nanos, const HorseEstimatorResult& result, const ptz::PTZState* state = nullptr) {
    const auto frame = input::makeVideoFrame(cv::Mat(90, 160, CV_8UC3, cv::Scalar(0, 0, 0)), nanos);
    tracker.update(result, *frame, state);
  }
  // Frames every 1/30 s from `from`, returning the time after the last.
  std::int64_t run(std::int64_t from, int frames, const std::vector<Rider>& riders) {
    for (int i = 0; i < frames; ++i) step(from + i * kStep, riders);
    return from + frames * kStep;
  }

  HorseTracker tracker;
};

TEST_F(HorseTrackerTest, OpensTracksOnlyForConfidentSeparateHorses) {
  run(0, 10, {{0.3f, 0.75f}});
  EXPECT_TRUE(tracker.horses().empty());
  tracker.reset();
  run(0, 10, {{0.3f, 0.8f}});
  ASSERT_EQ(tracker.horses().size(), 1U);
  EXPECT_EQ(tracker.horses()[0]->getId(), 0);

  // A second horse whose centre lies within 0.14 of the first opens no track; one farther away does.
  tracker.reset();
  run(0, 10, {{0.3f, 0.9f}, {0.42f, 0.9f, 0.01f}});
  EXPECT_EQ(tracker.horses().size(), 1U);
  tracker.reset();
  run(0, 10, {{0.3f, 0.9f}, {0.7f, 0.9f}});
  EXPECT_EQ(tracker.horses().size(), 2U);
}

TEST_F(HorseTrackerTest, RemovesAHorseMissedForMoreThanAThirdOfASecond) {
  const std::int64_t t = run(0, 10, {{0.3f, 0.9f}});
  step(t, {});  // missed from t on
  const std::int64_t since = tracker.horses().at(0)->box().notSeenSince();
  ASSERT_NE(since, -1);
  step(since + 300'000'000, {});
  EXPECT_EQ(tracker.horses().size(), 1U);
  step(since + 300'000'001, {});
  EXPECT_TRUE(tracker.horses().empty());
}

TEST_F(HorseTrackerTest, TargetIsTheLargestConfidentHorseAndAnotherTakesOverWhenItIsLost) {
  std::int64_t t = run(0, 40, {{0.2f, 0.95f, 0.04f}, {0.7f, 0.95f, 0.08f}});
  ASSERT_EQ(tracker.horses().size(), 2U);
  auto target = tracker.getTargetHorse();
  ASSERT_TRUE(target);
  const std::int32_t largeId = target->getId();
  EXPECT_NEAR(target->box().centerX(), 0.7f, 0.02f);

  // The target disappears: its id and time are kept and the other horse takes over.
  t = run(t, 12, {{0.2f, 0.95f, 0.04f}});
  EXPECT_EQ(tracker.lostTargetId(), largeId);
  EXPECT_NE(tracker.lostTargetTime(), -1);
  ASSERT_TRUE(tracker.getTargetHorse());
  EXPECT_NE(tracker.getTargetHorse()->getId(), largeId);
}

TEST_F(HorseTrackerTest, ALostTargetIsTakenBackByItsIdWithinASecond) {
  std::int64_t t = run(0, 40, {{0.5f, 0.95f}});
  const std::int32_t id = tracker.getTargetHorse()->getId();
  t = run(t, 12, {});
  EXPECT_TRUE(tracker.horses().empty());
  EXPECT_EQ(tracker.lostTargetId(), id);
  run(t, 3, {{0.5f, 0.95f}});
  ASSERT_TRUE(tracker.getTargetHorse());
  EXPECT_EQ(tracker.getTargetHorse()->getId(), id);
  EXPECT_EQ(tracker.lostTargetTime(), -1);  // taken back, not chosen afresh
}

TEST_F(HorseTrackerTest, ChoosingByIdAndManualMode) {
  std::int64_t t = run(0, 40, {{0.2f, 0.95f}, {0.7f, 0.95f}});
  ASSERT_EQ(tracker.horses().size(), 2U);
  tracker.setTargetById(77);
  EXPECT_FALSE(tracker.getTargetHorse());
  EXPECT_TRUE(tracker.wasManuallyDeselected());
  t = run(t, 5, {{0.2f, 0.95f}, {0.7f, 0.95f}});
  EXPECT_FALSE(tracker.getTargetHorse());  // no automatic choice after a deselection

  const std::int32_t id = tracker.horses()[1]->getId();
  tracker.setTargetById(id);
  EXPECT_EQ(tracker.getTargetHorse()->getId(), id);
  EXPECT_FALSE(tracker.wasManuallyDeselected());

  tracker.reset();
  tracker.setTrackingMode(records::TrackingMode::MANUAL);
  run(0, 40, {{0.2f, 0.95f}});
  EXPECT_EQ(tracker.horses().size(), 1U);
  EXPECT_FALSE(tracker.getTargetHorse());
}

TEST_F(HorseTrackerTest, APoseWithoutTrackableBoxStaysOutOfSort) {
  // A riderless horse of a model without key points has no saddle box.
  const HorseEstimatorResult result({}, {HorseAndRiderPose(std::vector<detection::KeyPoint>{},
                                                           BoundingBox(0.2f, 0.4f, 0.2f, 0.6f, 0.9f), std::nullopt)});
  for (int i = 0; i < 10; ++i) EXPECT_NO_THROW(stepWith(i * kStep, result));
  EXPECT_TRUE(tracker.horses().empty());
}

TEST_F(HorseTrackerTest, CameraPositionAndSpeedOfTheHorse) {
  runtime::VirtualTimeScheduler scheduler;
  auto camera = std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  camera->setPosition(geometry::PTZPosition(0.0, 0.0, 1.0));
  std::int64_t t = 0;
  for (int i = 0; i < 10; ++i, t += kStep) step(t, {{0.5f, 0.95f}}, camera.get());
  const auto horse = tracker.horses().at(0);
  ASSERT_TRUE(horse->slidingPtzPosition().getCurrentPosition());
  // Without a camera state the sample is empty.
  step(t, {{0.5f, 0.95f}});
  EXPECT_FALSE(horse->slidingPtzPosition().getCurrentPosition());

  // Across the pan seam the speed stays small: the difference is wrapped.
  camera->setPosition(geometry::PTZPosition(3.14, 0.0, 1.0));
  step(t + kStep, {{0.5f, 0.95f}}, camera.get());
  camera->setPosition(geometry::PTZPosition(-3.14, 0.0, 1.0));
  step(t + 2 * kStep, {{0.5f, 0.95f}}, camera.get());
  EXPECT_LT(std::abs(horse->slidingPtzMovement().getAverage(t + 2 * kStep).panSpeed()), 1.0);
}

}  // namespace
}  // namespace tavo::tracking
