/*
 * Pins what a Pose derives from its key points: the face, head, trackable and critical boxes, the
 * head height, the rescored copy, the text form and the drawing. PoseBuilder starts from one
 * frontal figure; the tests move or rescore single points and compare with numbers worked out from
 * that figure, so changing a default coordinate upsets expectations in many tests. The derived
 * values form a chain: the head box is built on the head height, the trackable box on the head
 * box, and the critical box on the top of the trackable one.
 */
#include "detection/pose/pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <vector>

#include "detection/pose/head_size_estimator.h"

namespace tavo::detection::pose {
namespace {

using L = KeyPointLocation;
constexpr float k16By9 = 16.0f / 9.0f;

// A person facing the camera, every point scored 0.9; tests move single points.
class PoseBuilder {
 public:
  // Left points have the larger x, as the camera sees a person who faces it. Distances the tests
  // count on: ears 0.1 apart, eyes 0.04 apart and 0.02 above the nose, shoulders 0.2 apart.
  PoseBuilder() {
    set(L::NOSE, 0.50f, 0.20f);
    set(L::LEFT_EYE, 0.52f, 0.18f);
    set(L::RIGHT_EYE, 0.48f, 0.18f);
    set(L::LEFT_EAR, 0.55f, 0.19f);
    set(L::RIGHT_EAR, 0.45f, 0.19f);
    set(L::LEFT_SHOULDER, 0.60f, 0.35f);
    set(L::RIGHT_SHOULDER, 0.40f, 0.35f);
    set(L::LEFT_ELBOW, 0.65f, 0.50f);
    set(L::RIGHT_ELBOW, 0.35f, 0.50f);
    set(L::LEFT_WRIST, 0.66f, 0.62f);
    set(L::RIGHT_WRIST, 0.34f, 0.62f);
    set(L::LEFT_HIP, 0.57f, 0.65f);
    set(L::RIGHT_HIP, 0.43f, 0.65f);
    set(L::LEFT_KNEE, 0.57f, 0.80f);
    set(L::RIGHT_KNEE, 0.43f, 0.80f);
    set(L::LEFT_ANKLE, 0.57f, 0.95f);
    set(L::RIGHT_ANKLE, 0.43f, 0.95f);
  }

  // Replaces the whole point, score included: a set without a score after score() puts the point
  // back to 0.9, so chains that need both call set first.
  PoseBuilder& set(KeyPointLocation location, float x, float y, float score = 0.9f) {
    points_[ordinal(location)] = KeyPoint(x, y, score);
    return *this;
  }
  PoseBuilder& score(KeyPointLocation location, float score) {
    // The reference is to the element that set replaces; x and y are copied into set's parameters
    // before that happens.
    const KeyPoint& point = points_[ordinal(location)];
    return set(location, point.x(), point.y(), score);
  }
  PoseBuilder& allScores(float score) {
    // The parameter hides the method of the same name, hence this->score.
    for (std::size_t i = 0; i < kKeyPointCount; ++i) this->score(keyPointLocationAt(i), score);
    return *this;
  }
  PoseBuilder& box(BoundingBox box) {
    box_ = box;
    return *this;
  }
  PoseBuilder& aspect(float ratio) {
    aspect_ = ratio;
    return *this;
  }
  Pose build() const { return Pose(points_, box_, aspect_); }

 private:
  std::vector<KeyPoint> points_ = std::vector<KeyPoint>(kKeyPointCount, KeyPoint(0, 0, 0));
  std::optional<BoundingBox> box_;
  float aspect_ = k16By9;
};

TEST(PoseTest, ScoreIsTheBoxScoreOrOne) {
  EXPECT_EQ(PoseBuilder().build().getScore(), 1.0f);
  EXPECT_EQ(PoseBuilder().box({0, 1, 0, 1, 0.4f}).build().getScore(), 0.4f);
  EXPECT_THROW(Pose(std::vector<KeyPoint>(16, KeyPoint(0, 0, 0)), std::nullopt, 1.0f), std::invalid_argument);
}

TEST(PoseTest, FaceVisibleNeedsScoresAndFrontalOrder) {
  struct Case {
    const char* name;
    PoseBuilder pose;
    bool visible;
  };
  // The score limit of 0.2 is inclusive, the order of the points strict: a left eye at x 0.50, the
  // same as the nose, already fails. From behind, the eyes have changed sides.
  const Case cases[] = {
      {"frontal", PoseBuilder(), true},
      {"frontal at exactly 0.2", PoseBuilder().allScores(0.2f), true},
      {"one face point at 0.19", PoseBuilder().score(L::LEFT_EAR, 0.19f), false},
      {"eye level with the nose", PoseBuilder().set(L::LEFT_EYE, 0.50f, 0.18f), false},
      {"seen from behind", PoseBuilder().set(L::LEFT_EYE, 0.48f, 0.18f).set(L::RIGHT_EYE, 0.52f, 0.18f), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.pose.build().faceVisible(), c.visible) << c.name;
}

TEST(PoseTest, IdenticalFacesLieLessThanFiveHundredthsApartInSum) {
  const Pose pose = PoseBuilder().build();
  auto shifted = [](float dx) {
    PoseBuilder builder;
    const Pose base = builder.build();
    for (std::size_t i = 0; i < kFaceKeyPointCount; ++i) {
      const KeyPoint& point = base.keyPoints()[i];
      builder.set(keyPointLocationAt(i), point.x() + dx, point.y());
    }
    return builder.set(L::LEFT_HIP, 0.1f, 0.1f).build();  // body points do not count
  };
  // Five points moved by 0.009 add up to 0.045, under 0.05; moved by 0.011 they add up to 0.055.
  EXPECT_TRUE(pose.hasIdenticalFaceKeyPoints(shifted(0.009f)));
  EXPECT_FALSE(pose.hasIdenticalFaceKeyPoints(shifted(0.011f)));
}

TEST(PoseTest, FaceBoxHeightFollowsTheFrameAspect) {
  // Face points 0.1 wide, eyes above the centre of the face points.
  struct Case {
    float aspect;
    float heightPerWidth;
  };
  // Both factors are 1.2375 times the aspect: 16/9 gives 2.2 and 4/3 gives 1.65, so the box keeps
  // its shape in pixels whatever the frame. Here the heights are 0.22 and 0.165.
  const Case cases[] = {{k16By9, 2.2f}, {4.0f / 3.0f, 1.65f}};
  for (const auto& c : cases) {
    const BoundingBox face = PoseBuilder().aspect(c.aspect).build().getFaceBoundingBox();
    EXPECT_NEAR(face.height(), 0.1f * c.heightPerWidth, 1e-6) << c.aspect;
    EXPECT_NEAR(face.centerY(), (0.18f + 0.20f) / 2, 1e-6);
    EXPECT_NEAR(face.centerX(), 0.50f, 1e-6);
    // (0.1 x 1.1 + 0.04 x 2) / 2
    EXPECT_NEAR(face.width(), 0.095f, 1e-6);
    EXPECT_NEAR(face.score(), 0.9f, 1e-6);
  }
}

TEST(PoseTest, FaceBoxReachesDownToALowEye) {
  // Face points span y 0.18 to 0.20 (centre 0.19); the right eye lies 0.01 below that.
  const BoundingBox face = PoseBuilder().set(L::RIGHT_EYE, 0.48f, 0.20f).build().getFaceBoundingBox();
  // The top edge stays and the bottom moves by twice the eye's 0.01. Without the low eye the box
  // would run from 0.08 to 0.30; with it, it ends at 0.32, so the height is 0.24 and the centre
  // 0.20.
  EXPECT_NEAR(face.height(), 0.1f * 2.2f + 0.02f, 1e-6);
  EXPECT_NEAR(face.centerY(), 0.20f, 1e-6);
}

TEST(PoseTest, HeadHeightFromHipsOnlyWhenTorsoIsSeenWell) {
  // Shoulder to hip: hypot(0.03, 0.3) on both sides.
  const Pose torso = PoseBuilder()
                         .score(L::LEFT_SHOULDER, 0.54f)
                         .score(L::RIGHT_SHOULDER, 0.54f)
                         .score(L::LEFT_HIP, 0.54f)
                         .score(L::RIGHT_HIP, 0.54f)
                         .build();
  // The length is taken in frame fractions, without the aspect: 0.36 x 0.3015 is about 0.1085.
  EXPECT_NEAR(HeadSizeEstimator::estimateHeadHeight(torso), 0.36 * std::hypot(0.03, 0.3), 1e-6);

  // One unsure point of the four is enough to rule out the hip estimate. estimateHeadHeight must
  // then not pass the exception on, but take the larger of the two other estimates.
  for (L location : {L::LEFT_SHOULDER, L::RIGHT_SHOULDER, L::LEFT_HIP, L::RIGHT_HIP}) {
    const Pose uncertain = PoseBuilder().score(location, 0.53f).build();
    EXPECT_THROW(HeadSizeEstimator::getHeadHeightEstimateByHips(uncertain), UncertainEstimationException);
    const float fallback = std::max(HeadSizeEstimator::getHeadHeightEstimateByLinearModel(uncertain),
                                    HeadSizeEstimator::getHeadHeightByFace(uncertain));
    EXPECT_EQ(HeadSizeEstimator::estimateHeadHeight(uncertain), fallback) << nameOf(location);
    EXPECT_EQ(uncertain.getHeadHeightEstimate(), fallback);
  }
}

TEST(PoseTest, HeadHeightByFaceFactors) {
  // Eyes 0.02 above the nose (midpoint (0.5, 0.18)), so every estimate is a factor times 0.02.
  struct Case {
    const char* name;
    PoseBuilder pose;
    double factor;
  };
  // The corrections multiply: from behind is 6 x 1.12 = 6.72, far ears take a tenth off. Far ears
  // lie hypot(0.03, 0.10), about 0.104, from the nose, against 0.051 in the default figure. The
  // frontal estimate is 6 x 0.02 = 0.12.
  const Case cases[] = {
      {"frontal", PoseBuilder(), 6.0},
      {"from behind", PoseBuilder().set(L::LEFT_EYE, 0.48f, 0.18f).set(L::RIGHT_EYE, 0.52f, 0.18f), 6.72},
      {"ears far from the nose", PoseBuilder().set(L::LEFT_EAR, 0.53f, 0.10f).set(L::RIGHT_EAR, 0.47f, 0.10f), 5.4},
      {"ears far, from behind",
       PoseBuilder()
           .set(L::LEFT_EYE, 0.48f, 0.18f)
           .set(L::RIGHT_EYE, 0.52f, 0.18f)
           .set(L::LEFT_EAR, 0.53f, 0.10f)
           .set(L::RIGHT_EAR, 0.47f, 0.10f),
       6.72 * 0.9},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(HeadSizeEstimator::getHeadHeightByFace(c.pose.build()), c.factor * 0.02, 1e-6) << c.name;
  }
}

TEST(PoseTest, LinearModelAddsOneCoefficientPerDistanceCell) {
  constexpr float kIntercept = 0.0029052754f;
  struct Case {
    std::size_t cell;
    float coefficient;
  };
  // A cell is 17 x first point + second point, so 0 to 16 belong to point 0 and 85 to 101 to point
  // 5. The cases take both ends of these rows, the first cell of the row after each and the last
  // cell of all, which shows a coefficient table shifted by one. One cell set to 1 yields the
  // intercept plus its coefficient.
  const Case cases[] = {{0, 0.05350016f},   {1, -0.028732942f},  {16, -0.023210963f}, {17, 0.0f},
                        {85, -0.06338515f}, {101, 0.057889067f}, {102, 0.0f},         {288, 0.0f}};
  for (const auto& c : cases) {
    std::vector<float> distances(289, 0.0f);
    distances[c.cell] = 1.0f;
    EXPECT_FLOAT_EQ(HeadSizeEstimator::linearModel(distances), kIntercept + c.coefficient) << c.cell;
  }

  const std::vector<float> distances = HeadSizeEstimator::computeDistances(PoseBuilder().build());
  ASSERT_EQ(distances.size(), 289u);
  EXPECT_EQ(distances[0], 0.0f);
  EXPECT_FLOAT_EQ(distances[17 * 5 + 6], 0.2f);  // shoulder to shoulder
  // Each pair is stored in both directions, so the 17 x 17 table is symmetric.
  EXPECT_EQ(distances[17 * 5 + 6], distances[17 * 6 + 5]);
}

TEST(PoseTest, HeadBoxTrackingPointAndTrackableBox) {
  const Pose pose = PoseBuilder().build();
  const float headHeight = pose.getHeadHeightEstimate();
  const BoundingBox head = pose.getHeadBoundingBox();
  EXPECT_NEAR(head.centerX(), 0.5f, 1e-6);
  EXPECT_NEAR(head.centerY(), 0.19f, 1e-6);
  EXPECT_FLOAT_EQ(head.height(), headHeight);
  // Two thirds of the height in pixels.
  EXPECT_NEAR(head.width() * k16By9, headHeight * 2 / 3, 1e-6);

  const BoundingBox trackable = *pose.trackableBox();
  EXPECT_NEAR(trackable.width(), head.width() * 2, 1e-6);
  EXPECT_NEAR(trackable.height(), head.height() * 1.5f, 1e-6);
  EXPECT_EQ(*pose.getTrackablePoint(), pose.getHeadCenter());

  // The head centre lies inside the face box: the tracking point takes its height.
  const KeyPoint tracking = pose.getTrackingPoint();
  EXPECT_NEAR(tracking.x(), pose.getFaceBoundingBox().centerX(), 1e-6);
  EXPECT_NEAR(tracking.y(), 0.19f, 1e-6);
  // Ears far below the face points: clamped to the face box's bottom.
  const Pose lowEars = PoseBuilder().set(L::LEFT_EAR, 0.55f, 0.60f).set(L::RIGHT_EAR, 0.45f, 0.60f).build();
  // The face points now span 0.18 to 0.60, which centres the face box at 0.39 with a height of
  // 0.22. It ends at 0.50, above the ears at 0.60, so the tracking point stops at that edge.
  EXPECT_EQ(lowEars.getTrackingPoint().y(), lowEars.getFaceBoundingBox().yMax());
}

TEST(PoseTest, CriticalBoxHoldsConfidentCriticalPointsAndTheTrackableTop) {
  const Pose pose = PoseBuilder().score(L::LEFT_HIP, 0.09f).box({0, 1, 0, 1, 0.7f}).build();
  const BoundingBox trackable = *pose.trackableBox();
  const BoundingBox& critical = pose.getCriticalBox();
  EXPECT_EQ(critical.score(), 0.7f);
  EXPECT_EQ(critical.yMin(), std::min(trackable.yMin(), 0.19f));
  EXPECT_EQ(critical.xMin(), std::min(trackable.xMin(), 0.40f));
  EXPECT_EQ(critical.xMax(), std::max(trackable.xMax(), 0.60f));
  // Knees and ankles reach lower with a score of 0.9 but are not critical points. Both hips share
  // this height, so only losing both brings the bottom up to the shoulders, as checked next.
  EXPECT_EQ(critical.yMax(), 0.65f);  // the right hip; the left one is not confident
  const Pose noHips = PoseBuilder().score(L::LEFT_HIP, 0.09f).score(L::RIGHT_HIP, 0.09f).build();
  EXPECT_EQ(noHips.getCriticalBox().yMax(), 0.35f);
}

TEST(PoseTest, CriticalBoxExtremesFollowTheTotalOrderOfFloats) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    PoseBuilder pose;
  };
  // Plain comparison finds -0.0 and 0.0 equal and would keep the shoulder's 0.0, which comes
  // first; the total order must pick the hip's -0.0. NaN ranks above every number, so it can
  // become a maximum but not displace a minimum. The array is not const because box() below
  // changes the builders.
  Case cases[] = {
      {"negative zero below zero", PoseBuilder().set(L::RIGHT_SHOULDER, 0.0f, 0.35f).set(L::RIGHT_HIP, -0.0f, 0.65f)},
      {"zero only", PoseBuilder().set(L::RIGHT_SHOULDER, 0.0f, 0.35f)},
      {"NaN only a maximum", PoseBuilder().set(L::LEFT_HIP, kNan, 0.65f)},
      {"NaN height", PoseBuilder().set(L::RIGHT_HIP, 0.43f, kNan)},
      {"NaN score leaves the point out",
       PoseBuilder().set(L::LEFT_SHOULDER, 0.9f, 0.35f).score(L::LEFT_SHOULDER, kNan)},
      {"score at the limit counts", PoseBuilder().set(L::LEFT_SHOULDER, 0.9f, 0.35f).score(L::LEFT_SHOULDER, 0.1f)},
  };
  for (Case& c : cases) {
    const Pose pose = c.pose.box({0, 1, 0, 1, 0.7f}).build();
    // The definition: the confident critical points and the trackable box's top corners, in that order.
    std::vector<KeyPoint> points;
    for (const L location :
         {L::NOSE, L::LEFT_EAR, L::RIGHT_EAR, L::LEFT_SHOULDER, L::RIGHT_SHOULDER, L::LEFT_HIP, L::RIGHT_HIP}) {
      // Inclusive, unlike the confident key point box: 0.1 counts. A NaN score fails the
      // comparison and leaves the point out.
      if (pose.getKeyPoint(location).score() >= 0.1f) points.push_back(pose.getKeyPoint(location));
    }
    const BoundingBox trackable = *pose.trackableBox();
    points.emplace_back(trackable.xMin(), trackable.yMin(), trackable.score());
    points.emplace_back(trackable.xMax(), trackable.yMin(), trackable.score());
    // With a NaN edge this holds only because the equality of boxes takes NaN as equal to itself,
    // which a plain float comparison would not.
    EXPECT_EQ(pose.getCriticalBox(), BoundingBox::containing(points, 0.7f)) << c.name;
  }
}

TEST(PoseTest, ARescoredCopyComesWithTheOriginalsValuesOrFailsAsItDoes) {
  struct Case {
    const char* name;
    PoseBuilder pose;
  };
  Case cases[] = {
      {"torso seen well", PoseBuilder()},
      {"unsure hip, head height by the face", PoseBuilder().score(L::LEFT_HIP, 0.3f)},
      {"critical point not confident", PoseBuilder().score(L::NOSE, 0.05f)},
  };
  for (Case& c : cases) {
    const Pose original = c.pose.box({0.3f, 0.7f, 0.1f, 0.9f, 0.4f}).build();
    const Pose copy = original.withBoxScore(0.8f);
    EXPECT_EQ(copy.getScore(), 0.8f) << c.name;
    EXPECT_EQ(copy.getHeadHeightEstimate(), original.getHeadHeightEstimate()) << c.name;
    EXPECT_EQ(copy.getFaceBoundingBox(), original.getFaceBoundingBox()) << c.name;
    EXPECT_EQ(copy.getHeadBoundingBox(), original.getHeadBoundingBox()) << c.name;
    EXPECT_EQ(copy.trackableBox(), original.trackableBox()) << c.name;
    EXPECT_EQ(copy.getTrackingPoint(), original.getTrackingPoint()) << c.name;
    const BoundingBox& critical = original.getCriticalBox();
    // The critical box carries the box score, so it is the one box here that differs: same edges,
    // 0.8 instead of 0.4.
    EXPECT_EQ(copy.getCriticalBox(),
              BoundingBox(critical.xMin(), critical.xMax(), critical.yMin(), critical.yMax(), 0.8f))
        << c.name;
  }

  // A frame aspect below zero makes the head box's width negative: the boxes built on it fail at their first use
  // in the copy as in the original, and the head height is still there.
  const Pose inverted = PoseBuilder().box({0.3f, 0.7f, 0.1f, 0.9f, 0.4f}).aspect(-1.0f).build();
  // Making the copy must not throw, even though the boxes cannot be built. With a head height of
  // 0.12 and an aspect of -1 the head box would be 0.12 x 2/3 / -1 = -0.08 wide.
  const Pose copy = inverted.withBoxScore(0.8f);
  EXPECT_EQ(copy.getHeadHeightEstimate(), inverted.getHeadHeightEstimate());
  for (const Pose* pose : {&inverted, &copy}) {
    EXPECT_THROW(pose->getHeadBoundingBox(), std::invalid_argument);
    EXPECT_THROW(pose->trackableBox(), std::invalid_argument);
    EXPECT_THROW(pose->getCriticalBox(), std::invalid_argument);
  }
}

TEST(PoseTest, ConfidentKeyPointBoxCountsScoresStrictlyAbove) {
  // No point lies above the limit when all are exactly at it, and the result is a zero box instead
  // of an exception.
  EXPECT_EQ(PoseBuilder().allScores(0.1f).build().getBoxContainingConfidentKeyPoints(0.1f), BoundingBox(0, 0, 0, 0, 0));
  const BoundingBox box = PoseBuilder()
                              .allScores(0.1f)
                              .score(L::NOSE, 0.11f)
                              .score(L::LEFT_ANKLE, 0.5f)
                              .build()
                              .getBoxContainingConfidentKeyPoints(0.1f);
  // The score of this box is its area, 0.07 x 0.75 = 0.0525. The expectation repeats the float
  // subtraction because the comparison is exact.
  EXPECT_EQ(box, BoundingBox(0.50f, 0.57f, 0.20f, 0.95f, (0.57f - 0.50f) * (0.95f - 0.20f)));
}

TEST(PoseTest, EqualityAndTextFormIgnoreTheFrameAspect) {
  const Pose pose = PoseBuilder().box({0.1f, 0.5f, 0.2f, 0.9f, 0.75f}).build();
  EXPECT_EQ(pose, PoseBuilder().box({0.1f, 0.5f, 0.2f, 0.9f, 0.75f}).aspect(1.0f).build());
  // Equal poses must have equal hashes, so the aspect has to stay out of both.
  EXPECT_EQ(pose.hashCode(), PoseBuilder().box({0.1f, 0.5f, 0.2f, 0.9f, 0.75f}).aspect(1.0f).build().hashCode());
  EXPECT_FALSE(pose == PoseBuilder().build());
  const std::string text = PoseBuilder().build().toString();
  // rfind with position 0 tests for a prefix without searching the rest of the text.
  EXPECT_EQ(text.rfind("Pose[keyPoints=[KeyPoint{0.5, 0.2, score=0.9}, KeyPoint{0.52, 0.18, score=0.9}, ", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 51), "KeyPoint{0.43, 0.95, score=0.9}], boundingBox=null]");
}

// Only the left knee and ankle are drawn here, far from the face overlays in the top left corner.
TEST(PoseTest, SkeletonLinesNeedBothScoresAbovePointTwo) {
  auto drawn = [](float score) {
    PoseBuilder builder;
    builder.allScores(0.0f);
    for (std::size_t i = 0; i < kFaceKeyPointCount; ++i)
      builder.set(keyPointLocationAt(i), 0.05f + 0.01f * i, 0.05f, 0.0f);
    const Pose pose = builder.set(L::LEFT_KNEE, 0.6f, 0.5f, score).set(L::LEFT_ANKLE, 0.8f, 0.95f, score).build();
    cv::Mat image(400, 400, CV_8UC3, cv::Scalar::all(0));
    pose.draw(image);
    return image;
  };
  // OpenCV keeps colours as blue, green, red, so this is red 229, green 57, blue 53.
  const cv::Vec3b red(53, 57, 229);
  const cv::Mat atThreshold = drawn(0.2f);
  EXPECT_EQ(atThreshold.at<cv::Vec3b>(203, 243), red);  // the knee's dot, inside the black confident box
  // The knee lands on pixel (240, 200) and the ankle on (320, 380); row 290, column 280 is the
  // middle of the line between them. At exactly 0.2 the dots are drawn but the line is not.
  EXPECT_EQ(atThreshold.at<cv::Vec3b>(290, 280), cv::Vec3b(0, 0, 0));
  EXPECT_EQ(drawn(0.21f).at<cv::Vec3b>(290, 280), red);
}

}  // namespace
}  // namespace tavo::detection::pose
