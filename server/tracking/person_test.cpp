/*
 * Feeds synthetic poses, embeddings and times to a Person and reads back the state it derives from
 * them. The standing pose is the base: cases replace single key points or its box, so a changed
 * result traces back to one input. Several tests update the same person repeatedly, because what a
 * missed or partial detection keeps, clears or decays depends on the poses before it. Others check
 * what the person takes from its identity, such as the time of the last change and the label.
 */
#include "tracking/person.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "detection/reid_bounding_box.h"
#include "geometry/math_utils.h"
#include "ptz/testing/settable_ptz_state.h"
#include "runtime/virtual_time_scheduler.h"
#include "tracking/identity_mix_up.h"
#include "tracking/testing/tracking_fakes.h"

namespace tavo::tracking {
namespace {

using detection::BoundingBox;
using detection::KeyPoint;
using detection::embedding::Embedding;
using detection::pose::KeyPointLocation;
using detection::pose::Pose;
using testing::SyntheticPerson;
using L = KeyPointLocation;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The synthetic pose with some points replaced.
Pose changed(const Pose& pose, const std::vector<std::pair<KeyPointLocation, KeyPoint>>& points,
             std::optional<BoundingBox> box = std::nullopt, bool keepBox = true) {
  // Edits a copy, so the fixture's pose stays as it was for the next case. A location's ordinal is
  // its index in this list.
  std::vector<KeyPoint> keyPoints = pose.keyPoints();
  for (const auto& [location, point] : points) keyPoints[detection::pose::ordinal(location)] = point;
  // The box argument counts only when keepBox is false: `changed(pose, {}, std::nullopt, false)`
  // yields a pose without a box, while `changed(pose, points)` keeps the original one.
  return {keyPoints, keepBox ? pose.boundingBox() : box, pose.frameAspectRatio()};
}

// Moves nothing and changes the score alone, so a differing result can only come from the score.
KeyPoint scored(const Pose& pose, KeyPointLocation location, float score) {
  const KeyPoint& point = pose.getKeyPoint(location);
  return {point.x(), point.y(), score};
}

// GoogleTest builds a new fixture for each test, so no state passes between tests; the cases
// looped over inside one test do share the person. The person has id 7 and its identity id 3,
// which keeps the two apart in the label test.
class PersonTest : public ::testing::Test {
 protected:
  std::shared_ptr<Identity> identity = std::make_shared<Identity>(3, 7);
  Person person{7, identity};
  const Pose standing = testing::syntheticPose({.x = 0.5f, .top = 0.1f});
};

TEST_F(PersonTest, TorsoBoxFromTheUsableTorsoPoints) {
  // All six points keep their places but score 0.15, which the expected result treats as too low
  // to use.
  const std::vector<std::pair<KeyPointLocation, KeyPoint>> weakTorso = {
      {L::LEFT_SHOULDER, scored(standing, L::LEFT_SHOULDER, 0.15f)},
      {L::RIGHT_SHOULDER, scored(standing, L::RIGHT_SHOULDER, 0.15f)},
      {L::LEFT_HIP, scored(standing, L::LEFT_HIP, 0.15f)},
      {L::RIGHT_HIP, scored(standing, L::RIGHT_HIP, 0.15f)},
      {L::LEFT_KNEE, scored(standing, L::LEFT_KNEE, 0.15f)},
      {L::RIGHT_KNEE, scored(standing, L::RIGHT_KNEE, 0.15f)}};
  // Indices 0 and 2 are the left shoulder and left hip, so the order of weakTorso matters here.
  // Both points now score well but share x 0.4: their box would be 0 wide, and none is expected.
  auto twoOnALine = weakTorso;
  twoOnALine[0].second = KeyPoint(0.4f, 0.3f, 0.9f);
  twoOnALine[2].second = KeyPoint(0.4f, 0.6f, 0.9f);
  // The high score shows that the coordinate, not the score, excludes the point. Without the left
  // shoulder the right edge moves from 0.6 to 0.57.
  auto nanShoulder = std::vector<std::pair<KeyPointLocation, KeyPoint>>{{L::LEFT_SHOULDER, KeyPoint(kNan, 0.3f, 0.9f)}};

  struct Case {
    const char* name;
    Pose pose;
    std::optional<BoundingBox> box;
  };
  // BoundingBox takes xMin, xMax, yMin, yMax and then the score. The torso takes its score from
  // the pose's box, 0.9 here, and not from the key points.
  const Case cases[] = {
      {"all six", standing, BoundingBox(0.4f, 0.6f, 0.33f, 0.78f, 0.9f)},
      {"scores of 0.15", changed(standing, weakTorso), std::nullopt},
      {"two usable points on one vertical line", changed(standing, twoOnALine), std::nullopt},
      {"a NaN point is left out", changed(standing, nanShoulder), BoundingBox(0.4f, 0.57f, 0.33f, 0.78f, 0.9f)},
      {"no pose box: scored 1", changed(standing, {}, std::nullopt, false),
       BoundingBox(0.4f, 0.6f, 0.33f, 0.78f, 1.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto box = Person::deriveTorsoBoundingBox(c.pose);
    // An ASSERT leaves the test on a mismatch, so the comparisons below never read an empty
    // expected box.
    ASSERT_EQ(box.has_value(), c.box.has_value());
    if (!box) continue;
    EXPECT_NEAR(box->xMin(), c.box->xMin(), 1e-6);
    EXPECT_NEAR(box->xMax(), c.box->xMax(), 1e-6);
    EXPECT_NEAR(box->yMin(), c.box->yMin(), 1e-6);
    EXPECT_NEAR(box->yMax(), c.box->yMax(), 1e-6);
    EXPECT_FLOAT_EQ(box->score(), c.box->score());
  }

  // Without a torso the box stays where it was and its score decays.
  person.update(&standing, 0);
  // A copy taken before the next update, which changes the person's torso.
  const TrackingBoundingBox before = person.getTorso();
  const Pose noTorso = changed(standing, weakTorso);
  // This pose still has its body box, so the torso counts as missed since time 1 while the body
  // stays seen (-1). The torso score is multiplied by 0.92, so 0.5 would become 0.46.
  person.update(&noTorso, 1);
  EXPECT_EQ(person.getTorso().notSeenSince(), 1);
  EXPECT_FLOAT_EQ(person.getTorso().xMin(), before.xMin());
  EXPECT_FLOAT_EQ(person.getTorso().score(), before.score() * 0.92f);
  EXPECT_EQ(person.getBody().notSeenSince(), -1);
}

TEST_F(PersonTest, WristsAreVisibleInsideTheMarginsAndExtendedOutsideTheWidenedTorso) {
  std::vector<KeyPoint> torso;
  for (const L location :
       {L::LEFT_SHOULDER, L::RIGHT_SHOULDER, L::LEFT_HIP, L::RIGHT_HIP, L::LEFT_KNEE, L::RIGHT_KNEE}) {
    torso.push_back(standing.getKeyPoint(location));
  }
  // The standing torso spans x 0.4 to 0.6. Scaling its width of 0.2 by 2.3 about the centre gives
  // 0.46, so the arm box runs from 0.27 to 0.73. The cases use the computed edge, since a typed
  // 0.73 could round to the wrong side of it.
  const BoundingBox armBox = BoundingBox::containing(torso, 0.0f).scaled(2.3f, 1.0f);
  struct Case {
    const char* name;
    KeyPoint wrist;
    bool visible;
    bool extended;
  };
  // A wrist too near the image border or scored too low is not visible, and then not extended
  // either. Exactly on the arm box's edge is still inside; 0.01 further out is extended.
  const Case cases[] = {
      {"at x 0.05", KeyPoint(0.05f, 0.5f, 0.9f), false, false},
      {"scored 0.15", KeyPoint(0.9f, 0.5f, 0.15f), false, false},
      {"beside the hip", KeyPoint(0.62f, 0.5f, 0.9f), true, false},
      {"on the edge of the arm box", KeyPoint(armBox.xMax(), 0.5f, 0.9f), true, false},
      {"stretched out", KeyPoint(armBox.xMax() + 0.01f, 0.5f, 0.9f), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The right wrist scores 0.1 in every case, so a mix-up of left and right would show.
    const Pose pose = changed(standing, {{L::LEFT_WRIST, c.wrist}, {L::RIGHT_WRIST, KeyPoint(0.4f, 0.5f, 0.1f)}});
    person.update(&pose, 0);
    EXPECT_EQ(person.isLeftWristVisible(), c.visible);
    EXPECT_EQ(person.hasLeftExtendedWrist(), c.extended);
    EXPECT_FALSE(person.isRightWristVisible());
    if (c.visible) {
      EXPECT_FLOAT_EQ(static_cast<float>(person.getLeftWristX()), c.wrist.x());
    }
  }
  // A missed frame clears the wrist flags only.
  person.update(nullptr, kSecond);
  // The last case left both flags true, so it is the missed frame that turns them off.
  EXPECT_FALSE(person.isLeftWristVisible());
  EXPECT_FALSE(person.hasLeftExtendedWrist());
  EXPECT_TRUE(person.isFaceVisible());
}

// The widened torso spans all six torso points whatever their scores, also when one is unusable for the torso
// box itself (here the left knee, scored 0.1): the standing torso alone ends at x 0.6, its arm box at 0.73.
TEST_F(PersonTest, TheArmBoxSpansEveryTorsoPointWhateverItsScore) {
  struct Case {
    const char* name;
    KeyPoint leftKnee;
    float wristX;
    bool extended;
  };
  // With the knee at x 0.7 the points span 0.4 to 0.7: centre 0.55, half of 0.3 x 2.3 is 0.345, so
  // the edge lies at 0.895. With the knee at the origin they span 0 to 0.6, which gives 0.3 + 0.69
  // = 0.99.
  const Case cases[] = {
      {"a knee out at x 0.7 widens the arm box to 0.895", KeyPoint(0.7f, 0.78f, 0.1f), 0.85f, false},
      {"and a wrist past it is extended", KeyPoint(0.7f, 0.78f, 0.1f), 0.9f, true},
      {"a knee at the origin stretches it to 0.99", KeyPoint(0.0f, 0.0f, 0.0f), 0.9f, false},
      {"a knee inside changes nothing", KeyPoint(0.5f, 0.78f, 0.1f), 0.8f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pose pose = changed(standing, {{L::LEFT_KNEE, c.leftKnee}, {L::LEFT_WRIST, KeyPoint(c.wristX, 0.5f, 0.9f)}});
    person.update(&pose, 0);
    // The wrist is visible throughout, so a false `extended` is due to the arm box and not to a
    // hidden wrist.
    EXPECT_TRUE(person.isLeftWristVisible());
    EXPECT_EQ(person.hasLeftExtendedWrist(), c.extended);
  }
}

TEST_F(PersonTest, TheBackTurnsAtOnceWhileTheHeadDirectionWaitsForFourPoses) {
  person.update(&standing, 0);
  EXPECT_FALSE(person.isBackTurned());
  EXPECT_TRUE(person.isFaceVisible());
  const Pose back = testing::syntheticPose({.x = 0.5f, .backTurned = true});
  person.update(&back, 1);
  EXPECT_TRUE(person.isBackTurned());
  EXPECT_FALSE(person.isFaceVisible());
  // Together with time 1 these make three poses from behind, one short of turning the head
  // direction; the fourth follows at time 4.
  for (std::int64_t t = 2; t <= 3; ++t) person.update(&back, t);
  EXPECT_EQ(person.getHeadDirection(), HeadDirection::FORWARD);
  person.update(&back, 4);
  EXPECT_EQ(person.getHeadDirection(), HeadDirection::BACKWARD);
  // Unlike the wrist flags, the back flag outlasts a missed frame.
  person.update(nullptr, 5);
  EXPECT_TRUE(person.isBackTurned());
}

TEST_F(PersonTest, CameraPositionsAreRecordedOnlyWhileSeenWithACameraPosition) {
  runtime::VirtualTimeScheduler scheduler;
  auto camera = std::make_shared<ptz::testing::SettablePTZState>(scheduler.clock(), scheduler);
  person.update(&standing, 0);
  person.updatePtzPosition(camera.get());
  EXPECT_FALSE(person.getPtzPosition().getCurrentPosition());  // no position reported yet

  camera->setPosition(geometry::PTZPosition(0.2, -0.1, 1.0));
  person.updatePtzPosition(camera.get());
  const TrackingPoint point = person.getTrackingPoint();
  // The recorded position is the person's tracking point converted from frame to absolute angles,
  // using the camera's position and aspect ratio at that moment.
  const auto expected =
      geometry::MathUtils::framePointToAbsolute(geometry::Point(point.getX(), point.getY()),
                                                geometry::PTZPosition(0.2, -0.1, 1.0), camera->getFrameAspectRatio());
  ASSERT_TRUE(person.getPtzPosition().getCurrentPosition());
  EXPECT_DOUBLE_EQ(person.getPtzPosition().getCurrentPosition()->pan(), expected.pan());
  EXPECT_DOUBLE_EQ(person.getPtzPosition().getCurrentPosition()->tilt(), expected.tilt());

  // The camera still reports a position, but the person is not seen. The next case is the reverse:
  // a seen person and no camera.
  person.update(nullptr, 1);
  person.updatePtzPosition(camera.get());
  EXPECT_FALSE(person.getPtzPosition().getCurrentPosition());
  person.update(&standing, 2);
  person.updatePtzPosition(nullptr);
  EXPECT_FALSE(person.getPtzPosition().getCurrentPosition());
}

TEST_F(PersonTest, TheFaceEmbeddingIsARunningAverageThatNoneClears) {
  person.updateFaceEmbedding(Embedding({1, 0}), 5);
  EXPECT_EQ(*person.getFaceEmbedding(), Embedding({1, 0}));
  EXPECT_EQ(person.lastFaceEmbeddingUpdate(), 5);
  person.updateFaceEmbedding(Embedding({0, 1}), 6);
  const auto& blended = person.getFaceEmbedding()->vector();
  // The root of 0.2² + 0.8² = 0.68 is about 0.825, so the blend comes to roughly (0.243, 0.970).
  EXPECT_NEAR(blended[0], 0.2 / std::sqrt(0.68), 1e-6);  // 0.2 old + 0.8 new, to unit length
  EXPECT_NEAR(blended[1], 0.8 / std::sqrt(0.68), 1e-6);
  // Clearing counts as an update too, so the time moves to 7. The embedding after it is taken
  // whole, as nothing is left to blend with.
  person.updateFaceEmbedding(std::nullopt, 7);
  EXPECT_EQ(person.getFaceEmbedding(), nullptr);
  EXPECT_EQ(person.lastFaceEmbeddingUpdate(), 7);
  person.updateFaceEmbedding(Embedding({0, 1}), 8);
  EXPECT_EQ(*person.getFaceEmbedding(), Embedding({0, 1}));
}

TEST_F(PersonTest, TheLastIdentityChangeIncludesTheMixUpsLastOverlap) {
  person.setIdentity(identity, 5 * kSecond);
  EXPECT_EQ(identity->personId(), 7);
  EXPECT_EQ(person.getLastIdentityChange(), 5 * kSecond);
  // Creating the mix-up is enough: the person reports its later time, 7 s instead of 5 s, without
  // being called itself.
  const auto mixUp = IdentityMixUp::create(identity, std::make_shared<Identity>(4, 8), 7 * kSecond);
  EXPECT_EQ(person.getLastIdentityChange(), 7 * kSecond);
}

TEST_F(PersonTest, NoReIdCropWhileAnotherPoseOverlapsEvenBySliver) {
  person.setIdentity(identity, 0);
  const BoundingBox& box = *standing.boundingBox();
  struct Case {
    const char* name;
    float otherXMin;
    bool crop;
  };
  const Case cases[] = {{"sharing an edge", box.xMax(), true}, {"overlapping by a sliver", box.xMax() - 1e-4f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The other pose has the same vertical range, so the horizontal position alone decides whether
    // the boxes overlap.
    const Pose other =
        changed(standing, {}, BoundingBox(c.otherXMin, c.otherXMin + 0.3f, box.yMin(), box.yMax(), 0.9f), false);
    // The person's own pose is in the list as well, as it is in a tracking step, and must not
    // count as an overlap.
    const std::vector<Pose> poses = {standing, other};
    EXPECT_EQ(person.shouldComputeReId(poses[0], poses, kSecond), c.crop);
  }
}

TEST_F(PersonTest, LabelsAndTextForms) {
  for (std::int64_t t = 0; t < 2; ++t) identity->addReIdEmbedding(Embedding({1, 0}), t);
  EXPECT_EQ(person.drawLabel(), "7 I3?(2)");
  for (std::int64_t t = 2; t < 5; ++t) identity->addReIdEmbedding(Embedding({1, 0}), t);
  // The only candidate is the identity itself, so there is nothing to reappear as. The check still
  // counts as made, and the label then shows "!" with five embeddings.
  EXPECT_FALSE(identity->checkForReappearance(person, {identity}, 10));
  EXPECT_EQ(person.drawLabel(), "7 I3!(5)");
  // This person has had no update yet, so the text shows the starting values.
  EXPECT_THAT(person.toString(), ::testing::StartsWith("Person{id=7, body=TrackingBoundingBox{"));
  EXPECT_THAT(person.toString(), ::testing::EndsWith(", headDirection=FORWARD, faceId=null}"));

  // On an all-black image, any non-zero value must have been drawn. `reshape(1)` is needed because
  // countNonZero takes a single channel.
  cv::Mat image(360, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  person.update(&standing, 0);
  person.draw(image);
  EXPECT_GT(cv::countNonZero(image.reshape(1)), 0);
}

TEST_F(PersonTest, ADetectionThatIsNoPoseIsRefused) {
  const detection::ReIdBoundingBox box(BoundingBox(0.1f, 0.2f, 0.1f, 0.2f, 0.9f));
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the message and throws again, so that EXPECT_THROW can check
          // the type.
          person.update(&box, 0);
        } catch (const std::invalid_argument& error) {
          EXPECT_THAT(error.what(), ::testing::StartsWith("Unexpected value: "));
          throw;
        }
      },
      std::invalid_argument);
  // The refusal comes before the body is touched.
  EXPECT_FALSE(person.getBody().initialized());
}

}  // namespace
}  // namespace tavo::tracking
