/*
 * Feeds hand-made model output through the decoder and checks which poses count, which one
 * dominates and where the head is found. A Person becomes one row of 56 floats, resultOf joins the
 * rows and decodes them, and the tests question the result. Tables such as that of the validity
 * test place values close to a limit on either side, so their numbers are part of the contract.
 */
#include "detection/pose/pose_estimator_result.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "detection/pose/head_find.h"

namespace tavo::detection::pose {
namespace {

using ::testing::SizeIs;

// One model row in frame coordinates (the padder is the identity): a face around (faceX, faceY) with both eyes
// at faceX, the shoulders 0.1 lower, the rest of the body below.
struct Person {
  // Cases name just the fields they change, through designated initialisers. C++ wants those in
  // order of declaration, so moving a field here can break cases that set several.
  float faceX = 0.5f, faceY = 0.3f;
  float boxScore = 0.9f;
  float faceScore = 0.9f, bodyScore = 0.9f;
  float leftShoulderX = 0.58f, rightShoulderX = 0.42f, shoulderDy = 0.0f;
  float leftShoulderScore = 0.9f, rightShoulderScore = 0.9f;

  std::vector<float> row() const {
    std::vector<float> values(56, 0.0f);
    // y comes before x in the row, though set takes x first: point 5 fills values 15, 16 and 17
    // with y, x and score.
    auto set = [&](int k, float x, float y, float score) {
      values[static_cast<std::size_t>(3 * k)] = y;
      values[static_cast<std::size_t>(3 * k + 1)] = x;
      values[static_cast<std::size_t>(3 * k + 2)] = score;
    };
    set(0, faceX, faceY, faceScore);
    set(1, faceX, faceY - 0.01f, faceScore);
    set(2, faceX, faceY - 0.01f, faceScore);
    set(3, faceX + 0.03f, faceY, faceScore);
    set(4, faceX - 0.03f, faceY, faceScore);
    set(5, leftShoulderX, faceY + 0.1f + shoulderDy, leftShoulderScore);
    set(6, rightShoulderX, faceY + 0.1f, rightShoulderScore);
    for (int k = 7; k < 17; ++k) set(k, faceX, faceY + 0.02f * static_cast<float>(k), bodyScore);
    values[51] = faceY - 0.05f, values[52] = faceX - 0.1f, values[53] = faceY + 0.5f, values[54] = faceX + 0.1f;
    values[55] = boxScore;
    return values;
  }
};

PoseEstimatorResult resultOf(const std::vector<Person>& people) {
  std::vector<float> rows;
  for (const auto& person : people) {
    auto row = person.row();
    rows.insert(rows.end(), row.begin(), row.end());
  }
  // The second dimension is the number of rows, so an empty list gives the shape [1, 0, 56] with
  // no data and decodes to a result without poses.
  return PoseEstimatorResult(rows, {1, static_cast<std::int32_t>(people.size()), 56},
                             CoordinatePadder{1, 1, 0, 0, 1, 1}, cv::Size2d(1280, 720));
}

TEST(PoseEstimatorResultTest, ValidityAtTheFaceBorderAndScoreThresholds) {
  struct Case {
    const char* name;
    Person person;
    bool valid;
  };
  // The border limit of 0.05 is inclusive on both sides: 0.05 and 0.95 pass, 0.9501 does not. Each
  // score case lowers one score by 0.01 under its threshold and leaves the other at 0.9.
  const Case cases[] = {
      {"face centred at x 0.95", {.faceX = 0.95f}, true},
      {"face centred at x 0.9501", {.faceX = 0.9501f}, false},
      {"face centred at x 0.05", {.faceX = 0.05f}, true},
      {"pose score below 0.1", {.boxScore = 0.09f}, false},
      {"face score below 0.2", {.faceScore = 0.19f}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PoseEstimatorResult::isPoseValid(resultOf({c.person}).poses()[0]), c.valid);
  }
}

TEST(PoseEstimatorResultTest, FilteringKeepsTheBetterOfTwoPosesOfOneFace) {
  Person better{.boxScore = 0.8f};
  Person same{.faceX = 0.5f + 0.009f, .boxScore = 0.7f};  // each face point 0.009 away: one face
  Person other{.faceX = 0.2f, .boxScore = 0.9f};
  Person invalid{.faceX = 0.7f, .boxScore = 0.05f};
  // The list is not in score order, so the expected 0.9, 0.8 also shows the sorting. The pose same
  // loses to better, as five points 0.009 away add up to 0.045, under 0.05.
  auto result = resultOf({same, better, other, invalid});
  auto filtered = result.getFilteredPoses();
  ASSERT_THAT(filtered, SizeIs(2));
  EXPECT_FLOAT_EQ(filtered[0].getScore(), 0.9f);
  EXPECT_FLOAT_EQ(filtered[1].getScore(), 0.8f);
  EXPECT_THAT(result.poses(), SizeIs(4));
}

// A pose goes when an earlier (better) one shows the same face, even one that goes itself; the face points of
// two poses here lie 5 x their x (or y) offset apart in sum, so offsets below 0.01 show one face.
TEST(PoseEstimatorResultTest, FilteringDropsEveryPoseWhoseFaceABetterOneShows) {
  struct Case {
    const char* name;
    std::vector<Person> people;
    std::vector<float> keptScores;
  };
  std::vector<Person> crowd;
  std::vector<float> crowdScores;
  // Ten columns 0.08 apart and seven rows 0.11 apart: the nearest neighbours differ by 5 x 0.08 =
  // 0.4 in sum, far above 0.05. Scores fall from 0.9 to 0.21, all valid, so crowdScores is already
  // in the expected order.
  for (int i = 0; i < 70; ++i) {
    const float score = 0.9f - 0.01f * static_cast<float>(i);
    crowd.push_back({.faceX = 0.1f + 0.08f * static_cast<float>(i % 10),
                     .faceY = 0.12f + 0.11f * static_cast<float>(i / 10),
                     .boxScore = score});
    crowdScores.push_back(score);
  }
  // Repeats of three faces of the crowd, listed first: the list is longer than a usual frame's.
  std::vector<Person> repeated = {{.faceX = crowd[3].faceX + 0.005f, .faceY = crowd[3].faceY, .boxScore = 0.3f},
                                  {.faceX = crowd[17].faceX, .faceY = crowd[17].faceY - 0.004f, .boxScore = 0.35f},
                                  {.faceX = crowd[69].faceX - 0.009f, .faceY = crowd[69].faceY, .boxScore = 0.95f}};
  // The repeat of crowd[69] scores 0.95 against 0.21 and replaces it, hence this first entry and
  // the last one left out below. The other two repeats, 0.3 against 0.87 and 0.35 against 0.73,
  // lose to their originals.
  std::vector<float> repeatedScores = {0.95f};
  repeatedScores.insert(repeatedScores.end(), crowdScores.begin(), crowdScores.end() - 1);
  repeated.insert(repeated.end(), crowd.begin(), crowd.end());
  // In the chain, 0.518 is 5 x 0.018 = 0.09 from the best face and would stay if compared with
  // kept poses alone; the dropped 0.509 between them takes it out. Noses 0.049 apart add up to
  // 0.245, so a limit of 0.05 per point instead of on the sum would merge them.
  const Case cases[] = {
      {"a chain of faces 0.009 apart keeps only its best, though the ends are two faces",
       {{.faceX = 0.518f, .boxScore = 0.7f}, {.faceX = 0.5f, .boxScore = 0.9f}, {.faceX = 0.509f, .boxScore = 0.8f}},
       {0.9f}},
      {"the better pose on the right",
       {{.faceX = 0.5f, .boxScore = 0.7f}, {.faceX = 0.491f, .boxScore = 0.8f}},
       {0.8f}},
      {"0.008 lower: one face", {{.faceY = 0.308f, .boxScore = 0.7f}, {.boxScore = 0.8f}}, {0.8f}},
      {"0.012 lower: two faces", {{.faceY = 0.312f, .boxScore = 0.7f}, {.boxScore = 0.8f}}, {0.8f, 0.7f}},
      {"noses 0.049 apart in x: two faces", {{.faceX = 0.549f, .boxScore = 0.7f}, {.boxScore = 0.8f}}, {0.8f, 0.7f}},
      {"a crowd of distinct faces", crowd, crowdScores},
      {"repeats in a crowd: the worse of each pair goes", repeated, repeatedScores},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> scores;
    for (const Pose& pose : resultOf(c.people).getFilteredPoses()) scores.push_back(pose.getScore());
    EXPECT_THAT(scores, ::testing::Pointwise(::testing::FloatEq(), c.keptScores));
  }
}

TEST(PoseEstimatorResultTest, DominantPose) {
  struct Case {
    const char* name;
    std::vector<Person> people;
    std::optional<float> dominantScore;
  };
  // A tie gives no dominant pose. In the case of weak key points all 17 points score 0.19, and
  // that pose drops out despite its box score of 0.9, which leaves 0.3 to win.
  const Case cases[] = {
      {"a single candidate of 0.1", {{.boxScore = 0.1f}}, 0.1f},
      {"a single candidate of 0.05", {{.boxScore = 0.05f}}, std::nullopt},
      {"two equal best", {{.boxScore = 0.6f}, {.faceX = 0.2f, .boxScore = 0.6f}}, std::nullopt},
      {"more than all others together", {{.boxScore = 0.3f}, {.faceX = 0.2f, .boxScore = 0.7f}}, 0.7f},
      {"key points too weak to count",
       {{.boxScore = 0.9f, .faceScore = 0.19f, .bodyScore = 0.19f, .leftShoulderScore = 0.19f, .rightShoulderScore = 0.19f},
        {.faceX = 0.2f, .boxScore = 0.3f}},
       0.3f},
      {"nobody", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dominant = resultOf(c.people).getDominantPose();
    ASSERT_EQ(dominant.has_value(), c.dominantScore.has_value());
    if (dominant) {
      EXPECT_FLOAT_EQ(dominant->getScore(), *c.dominantScore);
    }
  }
}

TEST(PoseEstimatorResultTest, DrawingWithoutPosesWritesTheSummary) {
  cv::Mat image(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0));
  resultOf({}).draw(image);
  // countNonZero takes a single channel, hence reshape(1). The image starts all zero, so a
  // non-zero value must come from draw.
  EXPECT_GT(cv::countNonZero(image.reshape(1)), 0);
}

TEST(PoseEstimatorResultTest, MalformedShapesAreRefused) {
  std::vector<float> data(56, 0.0f);
  CoordinatePadder identity{1, 1, 0, 0, 1, 1};
  // Two dimensions are too few; [1, 2, 56] asks for 112 values and gets 56; 7 x 8 = 56 is one full
  // row split over two dimensions.
  EXPECT_THROW(PoseEstimatorResult(data, {1, 56}, identity, cv::Size2d(1, 1)), std::invalid_argument);
  EXPECT_THROW(PoseEstimatorResult(data, {1, 2, 56}, identity, cv::Size2d(1, 1)), std::invalid_argument);
  EXPECT_THAT(PoseEstimatorResult(data, {1, 1, 7, 8}, identity, cv::Size2d(1, 1)).poses(), SizeIs(1));
}

TEST(HeadFindTest, FaceCentreOrAPointAboveConfidentLevelShoulders) {
  struct Case {
    const char* name;
    Person person;
    bool found;
  };
  // A faceScore of 0.1 shuts out the face and leaves the decision to the shoulders. Their higher
  // score decides, not the sum: 0.4 with 0.2 passes, 0.39 twice fails.
  const Case cases[] = {
      {"face centre of score 0.4", {.faceScore = 0.4f}, true},
      {"shoulders 0.09 apart", {.faceScore = 0.1f, .leftShoulderX = 0.545f, .rightShoulderX = 0.455f}, false},
      {"shoulders 0.31 apart vertically", {.faceScore = 0.1f, .shoulderDy = 0.31f}, false},
      {"shoulders scored 0.39 and 0.39",
       {.faceScore = 0.1f, .leftShoulderScore = 0.39f, .rightShoulderScore = 0.39f}, false},
      {"shoulders scored 0.4 and 0.2", {.faceScore = 0.1f, .leftShoulderScore = 0.4f, .rightShoulderScore = 0.2f},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeadFind::headFind(resultOf({c.person})).has_value(), c.found);
  }

  auto face = HeadFind::headFind(resultOf({{.faceScore = 0.4f}}));
  // The eyes lie at 0.3 - 0.01 = 0.29, while the mean height of the five face points would be
  // 0.294, so this tells the two apart.
  EXPECT_FLOAT_EQ(face->y(), 0.29f);
  // Level shoulders 0.2 apart in a 16:9 frame: 0.2 * 0.64 * 16/9 above their midpoint.
  auto shoulders = HeadFind::headFind(resultOf({{.faceScore = 0.1f, .leftShoulderX = 0.6f, .rightShoulderX = 0.4f}}));
  ASSERT_TRUE(shoulders);
  EXPECT_NEAR(shoulders->x(), 0.5f, 1e-6);
  EXPECT_NEAR(shoulders->y(), 0.4f - 0.2276f, 1e-4);
  EXPECT_EQ(HeadFind::headFind(resultOf({})), std::nullopt);
}

}  // namespace
}  // namespace tavo::detection::pose
