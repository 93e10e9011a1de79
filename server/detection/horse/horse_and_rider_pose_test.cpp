#include "detection/horse/horse_and_rider_pose.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavo::detection::horse {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Six key points: saddle at (0.5, 0.5), front legs at y 0.7, back legs at y 0.8.
std::vector<KeyPoint> horsePoints() {
  return {{0.3f, 0.3f, 1}, {0.3f, 0.4f, 1}, {0.5f, 0.5f, 1}, {0.7f, 0.5f, 1}, {0.4f, 0.7f, 1}, {0.6f, 0.8f, 1}};
}

HorseDetection horse(BoundingBox box, std::vector<KeyPoint> points = horsePoints()) {
  return {HorseDetectionClass::HORSE, box, std::move(points)};
}

HorseDetection rider(BoundingBox box) {
  return {HorseDetectionClass::HORSE_RIDER, box, std::nullopt};
}

const BoundingBox kHorseBox(0.2f, 0.8f, 0.3f, 0.9f, 0.9f);  // centre y 0.6

TEST(HorseAndRiderPoseTest, PairsARiderAboveAndOverlappingItsHorse) {
  const BoundingBox riderBox(0.4f, 0.6f, 0.1f, 0.5f, 0.95f);  // centre y 0.3
  const auto poses = HorseAndRiderPose::fromDetections({rider(riderBox), horse(kHorseBox)});
  ASSERT_EQ(poses.size(), 1U);
  EXPECT_EQ(poses[0], HorseAndRiderPose(horsePoints(), kHorseBox, riderBox));
  // Lower half of the rider, with the horse's score; the matched-tracker form takes the better score.
  EXPECT_EQ(*poses[0].trackableBox(), BoundingBox(0.4f, 0.6f, 0.3f, 0.5f, 0.9f));
  EXPECT_EQ(*poses[0].trackableBoxForMatchedTracker(), BoundingBox(0.4f, 0.6f, 0.3f, 0.5f, 0.95f));
  EXPECT_EQ(*poses[0].getTrackablePoint(), KeyPoint(0.5f, 0.4f, 0.9f));
}

TEST(HorseAndRiderPoseTest, RidersThatDoNotQualifyStayApart) {
  struct Case {
    const char* name;
    BoundingBox riderBox;
  };
  const Case cases[] = {
      {"centre level with the horse", BoundingBox(0.4f, 0.6f, 0.4f, 0.8f, 0.9f)},
      {"centre below the horse", BoundingBox(0.4f, 0.6f, 0.5f, 0.9f, 0.9f)},
      {"only touching", BoundingBox(0.8f, 0.9f, 0.1f, 0.5f, 0.9f)},
      {"NaN coordinate", BoundingBox(0.4f, 0.6f, kNaN, 0.5f, 0.9f)},
  };
  for (const Case& c : cases) {
    const auto poses = HorseAndRiderPose::fromDetections({horse(kHorseBox), rider(c.riderBox)});
    ASSERT_EQ(poses.size(), 2U) << c.name;
    EXPECT_EQ(poses[0], HorseAndRiderPose(horsePoints(), kHorseBox, std::nullopt)) << c.name;
    EXPECT_EQ(poses[1], HorseAndRiderPose(std::nullopt, std::nullopt, c.riderBox)) << c.name;
  }
}

TEST(HorseAndRiderPoseTest, EmptyAndThirdClassOnlyGiveNoPoses) {
  EXPECT_TRUE(HorseAndRiderPose::fromDetections({}).empty());
  EXPECT_TRUE(
      HorseAndRiderPose::fromDetections({{HorseDetectionClass::JUMPING_DEFENSE, kHorseBox, std::nullopt}}).empty());
}

TEST(HorseAndRiderPoseTest, TheBetterHorseTakesTheSharedRider) {
  const BoundingBox weaker(0.2f, 0.8f, 0.3f, 0.9f, 0.6f);
  const BoundingBox riderBox(0.4f, 0.6f, 0.1f, 0.5f, 0.9f);
  const auto poses = HorseAndRiderPose::fromDetections({horse(weaker), rider(riderBox), horse(kHorseBox)});
  ASSERT_EQ(poses.size(), 2U);
  EXPECT_EQ(poses[0].horseBoundingBox(), kHorseBox);
  EXPECT_EQ(poses[0].riderBoundingBox(), riderBox);
  EXPECT_EQ(poses[1].horseBoundingBox(), weaker);
  EXPECT_FALSE(poses[1].riderBoundingBox());
}

TEST(HorseAndRiderPoseTest, OverlapBreaksANearTieBetweenRiders) {
  // Horse 0..1 x 0..1. Rider a (0.80) overlaps by 0.05, rider b (0.78) by 0.3: 0.805 against 0.81.
  const BoundingBox horseBox(0.0f, 1.0f, 0.0f, 1.0f, 0.9f);
  const BoundingBox a(0.0f, 0.1f, -0.2f, 0.5f, 0.80f);
  const BoundingBox b(0.0f, 0.6f, -0.2f, 0.5f, 0.78f);
  const auto poses = HorseAndRiderPose::fromDetections({horse(horseBox), rider(a), rider(b)});
  ASSERT_EQ(poses.size(), 2U);
  EXPECT_EQ(poses[0].riderBoundingBox(), b);
  EXPECT_EQ(poses[1], HorseAndRiderPose(std::nullopt, std::nullopt, a));
}

TEST(HorseAndRiderPoseTest, SaddleEstimates) {
  const HorseAndRiderPose riderOnly(std::nullopt, std::nullopt, BoundingBox(0.4f, 0.6f, 0.1f, 0.5f, 0.7f));
  EXPECT_EQ(*riderOnly.trackableBox(), BoundingBox(0.4f, 0.6f, 0.3f, 0.5f, 0.0f));
  EXPECT_EQ(*riderOnly.getTrackablePoint(), KeyPoint(0.5f, 0.4f, 0.0f));
  EXPECT_FLOAT_EQ(riderOnly.trackableBoxForMatchedTracker()->score(), 0.7f);

  // Alone, a horse is framed from the saddle down to the lower leg point, as wide as high.
  const HorseAndRiderPose alone(horsePoints(), kHorseBox, std::nullopt);
  EXPECT_EQ(*alone.trackableBox(), BoundingBox(0.35f, 0.65f, 0.5f, 0.8f, 0.9f));

  const HorseAndRiderPose noPoints(std::vector<KeyPoint>{}, kHorseBox, std::nullopt);
  EXPECT_FALSE(noPoints.trackableBox());
  EXPECT_FALSE(noPoints.getTrackablePoint());
  EXPECT_FALSE(noPoints.getKeyPoint(KeyPointLocation::HEAD_TOP));

  // A short list gives no key point beyond its end and so no saddle box.
  const HorseAndRiderPose shortList(std::vector<KeyPoint>{{0.1f, 0.1f, 1}, {0.2f, 0.2f, 1}, {0.5f, 0.5f, 1}}, kHorseBox,
                                    std::nullopt);
  EXPECT_EQ(shortList.getKeyPoint(KeyPointLocation::SADDLE), KeyPoint(0.5f, 0.5f, 1));
  EXPECT_FALSE(shortList.getKeyPoint(KeyPointLocation::BACK_LEGS));
  EXPECT_FALSE(shortList.trackableBox());

  // Legs above the saddle: the box comes out inverted and is kept.
  auto raised = horsePoints();
  raised[4] = KeyPoint(0.4f, 0.2f, 1);
  raised[5] = KeyPoint(0.6f, 0.3f, 1);
  const auto inverted = *HorseAndRiderPose(raised, kHorseBox, std::nullopt).trackableBox();
  EXPECT_GT(inverted.xMin(), inverted.xMax());
  EXPECT_GT(inverted.yMin(), inverted.yMax());
}

TEST(HorseAndRiderPoseTest, TextFormAndEquality) {
  const HorseAndRiderPose riderOnly(std::nullopt, std::nullopt, BoundingBox(0.25f, 0.5f, 0.0f, 0.5f, 0.5f));
  EXPECT_EQ(riderOnly.toString(),
            "HorseAndRiderPose[horseKeypoints=null, horseBoundingBox=null, "
            "riderBoundingBox=BoundingBox{xMin=0.25, xMax=0.5, yMin=0.0, yMax=0.5, score=0.5}]");
  const HorseAndRiderPose a(horsePoints(), kHorseBox, std::nullopt);
  EXPECT_EQ(a, HorseAndRiderPose(horsePoints(), kHorseBox, std::nullopt));
  EXPECT_EQ(a.hashCode(), HorseAndRiderPose(horsePoints(), kHorseBox, std::nullopt).hashCode());
  EXPECT_NE(a, HorseAndRiderPose(std::vector<KeyPoint>{}, kHorseBox, std::nullopt));
}

TEST(HorseAndRiderPoseTest, NaNBoxDrawsBoxesButNoLink) {
  const BoundingBox nanHorse(kNaN, 0.8f, 0.3f, 0.9f, 0.9f);
  const HorseAndRiderPose pose(std::vector<KeyPoint>{}, nanHorse, BoundingBox(0.4f, 0.6f, 0.1f, 0.5f, 0.9f));
  cv::Mat image(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
  EXPECT_NO_THROW(pose.draw(image));
  const HorseAndRiderPose linked(std::vector<KeyPoint>{}, kHorseBox, BoundingBox(0.4f, 0.6f, 0.1f, 0.5f, 0.9f));
  cv::Mat withLink(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
  linked.draw(withLink);
  EXPECT_EQ(withLink.at<cv::Vec3b>(45, 50), cv::Vec3b(0, 255, 255));  // on the yellow link between the centres
  EXPECT_NE(image.at<cv::Vec3b>(45, 50), cv::Vec3b(0, 255, 255));
}

}  // namespace
}  // namespace tavo::detection::horse
