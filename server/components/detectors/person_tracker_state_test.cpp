/*
 * Checks the conversion of a person tracker into its live-state message against a real tracker
 * that is fed synthetic frames. The fixture's run() and step() move the tracker along a timeline,
 * and the tests then compare the message with what the tracker itself reports.
 */
#include "components/detectors/person_tracker_state.h"

#include <gtest/gtest.h>

#include "tracking/testing/tracking_fakes.h"

namespace tavo::components {
namespace {

using tracking::testing::SyntheticPerson;

// Nanoseconds between two frames, about 30 frames a second.
constexpr std::int64_t kFrame = 33'333'333;

class PersonTrackerStateTest : public ::testing::Test {
 protected:
  // Returns the time of the next frame, not of the last one fed: from 0 with 7 frames the updates
  // are at 0 to 6 * kFrame and the result is 7 * kFrame.
  std::int64_t run(std::int64_t from, int frames, const std::vector<SyntheticPerson>& people) {
    for (int i = 0; i < frames; ++i) step(from + i * kFrame, people);
    return from + frames * kFrame;
  }
  void step(std::int64_t nanos, const std::vector<SyntheticPerson>& people) {
    tracker.update(tracking::testing::syntheticResult(people), tracking::testing::syntheticFrame(nanos), nullptr);
  }

  tracking::testing::RecordingFaceRecognitionService faces;
  tracking::testing::RecordingReIdService reIds;
  tracking::testing::ScriptedRealPersonCheck realPersonCheck;
  // Declared after the doubles it is built from, so it is destroyed before them.
  tracking::PersonTracker tracker{faces, realPersonCheck, reIds};
};

TEST_F(PersonTrackerStateTest, CopiesEveryPersonInTrackerOrderAndFlagsTheTargetObject) {
  EXPECT_EQ(fromPersonTracker(3, tracker, 0, 640, 360), (live::PersonTrackerStateDto{3, 640, 360, {}}));

  const SyntheticPerson big{.x = 0.3f, .scale = 1.2f};
  const SyntheticPerson small{.x = 0.75f};
  std::int64_t t = run(0, 7, {big, small});
  ASSERT_NE(tracker.getTargetPerson(), nullptr);
  step(t, {small});  // the target is missed from this frame on

  // Two frame lengths after the miss, so the target's boxes count 2 * 33'333'333 = 66'666'666 ns
  // unseen, while the person seen in the last update stays at 0.
  const std::int64_t later = t + 2 * kFrame;
  auto state = fromPersonTracker(3, tracker, later, 1280, 720);
  EXPECT_EQ(state.frameWidth, 1280);
  EXPECT_EQ(state.frameHeight, 720);
  const auto persons = tracker.getPersons();
  ASSERT_EQ(state.persons.size(), persons.size());
  for (std::size_t i = 0; i < persons.size(); ++i) {
    const auto& dto = state.persons[i];
    const bool isTarget = persons[i] == tracker.getTargetPerson();
    EXPECT_EQ(dto.id, persons[i]->getId());
    EXPECT_EQ(dto.target, isTarget);
    EXPECT_EQ(dto.identityId, persons[i]->getIdentity()->id());
    EXPECT_EQ(dto.body.timeNotSeenNanos, isTarget ? later - t : 0);
    EXPECT_EQ(dto.trackingPoint.x, persons[i]->getTrackingPoint().getX());
    EXPECT_EQ(dto.body.score, persons[i]->getBody().score());
    EXPECT_EQ(dto.headDirection, "FORWARD");
    EXPECT_EQ(dto.faceId, std::nullopt);
    EXPECT_EQ(dto.faceIdName, std::nullopt);
    // No camera state at any update: no position.
    EXPECT_EQ(dto.ptzPosition, std::nullopt);
  }
  EXPECT_EQ(std::count_if(state.persons.begin(), state.persons.end(), [](const auto& p) { return p.target; }), 1);
}

TEST_F(PersonTrackerStateTest, ASlidingPositionGivesItsLastPositionAndTheExtremesOfItsWindow) {
  tracking::SlidingPTZPosition sliding(100);
  EXPECT_EQ(fromSlidingPosition(sliding), std::nullopt);
  sliding.update(geometry::PTZPosition(0.2, 0.1, 1.0));
  sliding.update(geometry::PTZPosition(-0.1, 0.3, 1.0));
  // The current position is the latest one, but the extremes span both updates: pan from -0.1 to
  // 0.2 and tilt from 0.1 to 0.3.
  EXPECT_EQ(fromSlidingPosition(sliding),
            (live::SlidingPTZPositionDto{geometry::PTZPosition(-0.1, 0.3, 1.0), -0.1, 0.2, 0.1, 0.3}));
  // A frame without a position hides it, though the window keeps the earlier ones.
  sliding.update(std::nullopt);
  EXPECT_EQ(fromSlidingPosition(sliding), std::nullopt);
  sliding.update(geometry::PTZPosition(0.0, 0.0, 1.0));
  // The newest pan is 0.0, so -0.1 can only come from the second update, which outlived the gap.
  EXPECT_EQ(fromSlidingPosition(sliding)->minPan, -0.1);
}

}  // namespace
}  // namespace tavo::components
