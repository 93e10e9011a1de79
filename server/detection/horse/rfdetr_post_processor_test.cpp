/*
 * Feeds hand-built model outputs through the post processor and checks the detections that come
 * out. Outputs collects the queries, and build() puts matching shapes on a copy, which a test may
 * then distort before calling postProcess. Class choice, top-k, suppression per class and the key
 * point duplicate check are also called directly, where the whole pipeline would hide their
 * effect. Score ties matter in several tests, because sure() gives its winning class the same
 * probability whichever class it is.
 */
#include "detection/horse/rfdetr_post_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tavo::detection::horse {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const RfdetrFrameMeta k100{100, 100, 100, 100};
const RfdetrPostProcessConfig kConfig{0.7f, 20, true, 0.3f};

// Builds the raw outputs query by query: a box, three class logits and optionally six key points (x, y, v).
struct Outputs {
  RfdetrOutputTensors tensors;
  int queries = 0;

  // Rows are appended without padding, so once one query brings points, the others must bring as
  // many, or the points of later queries would be read from the wrong offset.
  Outputs& add(std::vector<float> box, std::vector<float> logits, std::vector<float> points = {}) {
    tensors.dets.insert(tensors.dets.end(), box.begin(), box.end());
    tensors.logits.insert(tensors.logits.end(), logits.begin(), logits.end());
    if (!points.empty()) {
      if (!tensors.keypoints) tensors.keypoints.emplace();
      tensors.keypoints->insert(tensors.keypoints->end(), points.begin(), points.end());
    }
    ++queries;
    return *this;
  }

  // The arguments change only the declared shape, not the data: build(2) claims two classes over
  // three logits per query. pointDims has to match what add() received, 18 floats per query for 3
  // and 12 for 2.
  RfdetrOutputTensors build(int classes = 3, int pointDims = 3) {
    RfdetrOutputTensors out = tensors;
    out.detsShape = {1, queries, 4};
    out.logitsShape = {1, queries, classes};
    if (out.keypoints) out.keypointsShape = std::vector<std::int64_t>{1, queries, 6, pointDims};
    return out;
  }
};

// A logit triple whose winning class has about probability 0.995.
std::vector<float> sure(int classId) {
  std::vector<float> logits(3, 0.0f);
  // Softmax gives e^6 / (e^6 + 1 + 1), about 403.4 / 405.4.
  logits[static_cast<std::size_t>(classId)] = 6.0f;
  return logits;
}

TEST(RfdetrPostProcessorTest, BoxesInBothFormsAndScales) {
  struct Case {
    const char* name;
    float corners[4];
    RfdetrFrameMeta meta;
    BoundingBox expected;
  };
  // Corners go in as x, y, x, y, while BoundingBox takes xMin, xMax, yMin, yMax, score. In the
  // first case 0.4 is less than 0.6, so the values are read as centre and size: y is 0.2 -/+ 0.25,
  // and the top of -0.05 is clamped to 0. In the pixel case 192 of 384 scales to 320 of 640,
  // giving 0.5, while 384 scales to 640 and is held at the last pixel, 639.
  const Case cases[] = {
      {"centre and size, clamped at the top", {0.6f, 0.2f, 0.4f, 0.5f}, k100, {0.4f, 0.8f, 0.0f, 0.45f, 1.0f}},
      {"corners", {0.2f, 0.3f, 0.6f, 0.9f}, k100, {0.2f, 0.6f, 0.3f, 0.9f, 1.0f}},
      {"equal x values are corners", {0.5f, 0.2f, 0.5f, 0.4f}, k100, {0.5f, 0.5f, 0.2f, 0.4f, 1.0f}},
      {"1.5 is still normalised",
       {0.0f, 0.0f, 1.5f, 0.5f},
       {640, 480, 384, 384},
       {0.0f, 639.0f / 640, 0.0f, 0.5f, 1.0f}},
      {"1.5001 is model pixels",
       {0.0f, 0.0f, 1.5001f, 1.0f},
       {640, 480, 384, 384},
       {0.0f, 1.5001f * (640.0f / 384) / 640, 0.0f, 1.0f / 384, 1.0f}},
      {"model pixel 192 is the middle",
       {192.0f, 0.0f, 384.0f, 192.0f},
       {640, 480, 384, 384},
       {0.5f, 639.0f / 640, 0.0f, 0.5f, 1.0f}},
      {"right edge of the frame",
       {0.5f, 0.0f, 1.0f, 1.0f},
       {640, 480, 640, 480},
       {0.5f, 639.0f / 640, 0.0f, 479.0f / 480, 1.0f}},
  };
  for (const Case& c : cases) {
    Outputs outputs;
    outputs.add({c.corners[0], c.corners[1], c.corners[2], c.corners[3]}, sure(1));
    // Without suppression, which would drop the box without area.
    const auto result = RfdetrPostProcessor::postProcess(outputs.build(), c.meta, {0.7f, 20, false, 0.3f});
    ASSERT_EQ(result.detections().size(), 1U) << c.name;
    const BoundingBox& box = result.detections()[0].box();
    EXPECT_NEAR(box.xMin(), c.expected.xMin(), 1e-6) << c.name;
    EXPECT_NEAR(box.xMax(), c.expected.xMax(), 1e-6) << c.name;
    EXPECT_NEAR(box.yMin(), c.expected.yMin(), 1e-6) << c.name;
    EXPECT_NEAR(box.yMax(), c.expected.yMax(), 1e-6) << c.name;
  }
}

TEST(RfdetrPostProcessorTest, SoftmaxPicksTheLowestOfEqualClassesAndOnlyKnownOnes) {
  const float twoTwoOne[] = {2, 2, 1};
  EXPECT_EQ(RfdetrPostProcessor::bestClassAndScore(twoTwoOne, 0, 3, 3).classId, 0);

  // The fourth class lies beyond the three known ones, so it cannot win, yet it stays in the
  // softmax sum: 1 / (3 + e^5) is about 1 / 151.4, or 0.0066.
  const float fourth[] = {0, 0, 0, 5};
  const ClassScore best = RfdetrPostProcessor::bestClassAndScore(fourth, 0, 4, 3);
  EXPECT_EQ(best.classId, 0);
  EXPECT_NEAR(best.score, 0.0066, 1e-4);

  // One NaN logit makes the softmax sum NaN and with it the probability of each class, so no class
  // can be picked.
  const float withNaN[] = {1, kNaN, 0};
  EXPECT_EQ(RfdetrPostProcessor::bestClassAndScore(withNaN, 0, 3, 3),
            (ClassScore{-1, std::numeric_limits<float>::lowest()}));
}

TEST(RfdetrPostProcessorTest, ThresholdKeepsEqualScoresAndNaNQueriesNeverCount) {
  // Logits (a, 0, 0) with a = log(0.7 * 2 / 0.3) give class 0 about 0.7.
  const float a = std::log(0.7f * 2 / 0.3f);
  // The threshold is taken from the function itself, because rounding may leave the score a step
  // beside 0.7f.
  const float probability = RfdetrPostProcessor::bestClassAndScore(std::vector<float>{a, 0, 0}, 0, 3, 3).score;
  Outputs outputs;
  outputs.add({0.1f, 0.1f, 0.3f, 0.3f}, {a, 0, 0}).add({0.5f, 0.5f, 0.7f, 0.7f}, {1, kNaN, 0});
  const auto tensors = outputs.build();

  EXPECT_EQ(RfdetrPostProcessor::postProcess(tensors, k100, {probability, 20, true, 0.3f}).detections().size(), 1U);
  // nextafter gives the next larger float, so the smallest possible rise of the threshold already
  // drops the query.
  EXPECT_TRUE(RfdetrPostProcessor::postProcess(tensors, k100, {std::nextafter(probability, 1.0f), 20, true, 0.3f})
                  .detections()
                  .empty());
  // A threshold at the lowest float would let the NaN query through to its class; it stays out.
  const auto all =
      RfdetrPostProcessor::postProcess(tensors, k100, {std::numeric_limits<float>::lowest(), 20, true, 0.3f});
  EXPECT_EQ(all.detections().size(), 1U);
}

TEST(RfdetrPostProcessorTest, ShapeErrorsAndShortOutputs) {
  Outputs outputs;
  outputs.add({0.1f, 0.1f, 0.3f, 0.3f}, sure(0));
  auto badDets = outputs.build();
  badDets.detsShape = {1, 1, 5};
  try {
    RfdetrPostProcessor::postProcess(badDets, k100, kConfig);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Expected dets shape [1,N,4], got: [1, 1, 5]");
  }
  auto badLogits = outputs.build();
  badLogits.logitsShape = {1, 3};
  EXPECT_THROW(RfdetrPostProcessor::postProcess(badLogits, k100, kConfig), std::invalid_argument);
  try {
    RfdetrPostProcessor::postProcess(outputs.build(2), k100, kConfig);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unexpected class count: 2");
  }
  auto dynamic = outputs.build();
  // A dynamic dimension left at -1 counts as no queries: the result is empty and nothing is
  // thrown.
  dynamic.detsShape = {1, -1, 4};
  EXPECT_TRUE(RfdetrPostProcessor::postProcess(dynamic, k100, kConfig).detections().empty());

  // Both shapes now claim two queries and the logits grow to six values, so the boxes alone are
  // short: 4 floats where 8 are declared.
  auto shortDets = outputs.build();
  shortDets.detsShape = {1, 2, 4};
  shortDets.logitsShape = {1, 2, 3};
  shortDets.logits.insert(shortDets.logits.end(), {0, 0, 6});
  EXPECT_THROW(RfdetrPostProcessor::postProcess(shortDets, k100, kConfig), std::out_of_range);
  auto shortLogits = outputs.build();
  shortLogits.logits.pop_back();
  EXPECT_THROW(RfdetrPostProcessor::postProcess(shortLogits, k100, kConfig), std::out_of_range);
}

TEST(RfdetrPostProcessorTest, KeyPointsWithAndWithoutVisibility) {
  std::vector<float> withVisibility;
  // Each point is (0.1k, 0.5, 0.25), so the third channel must come back as the score. Point 2 can
  // be compared exactly, as doubling 0.1f yields the same float as 0.2f.
  for (int k = 0; k < 6; ++k) withVisibility.insert(withVisibility.end(), {0.1f * k, 0.5f, 0.25f});
  Outputs threeDims;
  threeDims.add({0.1f, 0.1f, 0.9f, 0.9f}, sure(0), withVisibility);
  const auto horse = RfdetrPostProcessor::postProcess(threeDims.build(), k100, kConfig).detections().at(0);
  ASSERT_EQ(horse.keypoints()->size(), 6U);
  EXPECT_EQ(horse.keypoints()->at(2), KeyPoint(0.2f, 0.5f, 0.25f));

  std::vector<float> bare;
  for (int k = 0; k < 6; ++k) bare.insert(bare.end(), {0.1f * k, 0.5f});
  Outputs twoDims;
  // The rider's twelve zeros fill its row of the tensor, which must hold 2 x 6 x 2 values for the
  // two queries.
  twoDims.add({0.1f, 0.1f, 0.9f, 0.9f}, sure(0), bare).add({0.1f, 0.1f, 0.3f, 0.3f}, sure(1), std::vector<float>(12));
  const auto result = RfdetrPostProcessor::postProcess(twoDims.build(3, 2), k100, kConfig);
  EXPECT_FLOAT_EQ(result.detections().at(0).keypoints()->at(5).score(), 1.0f);
  EXPECT_FALSE(result.detections().at(1).keypoints());  // riders carry none

  // Without a key point output, or with a 3-dimensional one, horses carry an empty list.
  Outputs none;
  none.add({0.1f, 0.1f, 0.9f, 0.9f}, sure(0));
  auto noPoints = none.build();
  EXPECT_TRUE(RfdetrPostProcessor::postProcess(noPoints, k100, kConfig).detections().at(0).keypoints()->empty());
  noPoints.keypoints = std::vector<float>(12);
  noPoints.keypointsShape = std::vector<std::int64_t>{1, 1, 12};
  EXPECT_TRUE(RfdetrPostProcessor::postProcess(noPoints, k100, kConfig).detections().at(0).keypoints()->empty());
}

TEST(RfdetrPostProcessorTest, TopKKeepsTheBestOrPassesShortListsUnchanged) {
  std::vector<HorseDetection> detections;
  for (int i = 0; i < 25; ++i) {
    // Scores rise from 0.50 to 0.74, so the best twenty are i = 5 to 24 and come back in reverse:
    // 0.74 first, 0.55 last.
    detections.emplace_back(HorseDetectionClass::HORSE_RIDER, BoundingBox(0, 1, 0, 1, 0.5f + 0.01f * i), std::nullopt);
  }
  const auto top = RfdetrPostProcessor::applyTopK(detections, 20);
  ASSERT_EQ(top.size(), 20U);
  EXPECT_FLOAT_EQ(top.front().score(), 0.74f);
  EXPECT_FLOAT_EQ(top.back().score(), 0.55f);
  const std::vector<HorseDetection> twelve(detections.begin(), detections.begin() + 12);
  // Twelve is under the limit, so the list keeps its rising order and is not sorted.
  EXPECT_EQ(RfdetrPostProcessor::applyTopK(twelve, 20), twelve);
}

TEST(RfdetrPostProcessorTest, SuppressionIsPerClass) {
  // IoU 0.5 between the two riders; the horse shares the first rider's box.
  const HorseDetection riderA(HorseDetectionClass::HORSE_RIDER, BoundingBox(0.0f, 0.6f, 0.0f, 1.0f, 0.9f),
                              std::nullopt);
  const HorseDetection riderB(HorseDetectionClass::HORSE_RIDER, BoundingBox(0.2f, 0.8f, 0.0f, 1.0f, 0.8f),
                              std::nullopt);
  const HorseDetection horse(HorseDetectionClass::HORSE, BoundingBox(0.0f, 0.6f, 0.0f, 1.0f, 0.9f),
                             std::vector<KeyPoint>{});
  // The riders overlap on 0.4 of a 0.8 wide union, which is 0.5 against a limit of 0.3, so the
  // weaker one goes even though it is listed first. The horse leads the result despite its equal
  // score and last place in the input.
  const auto kept = RfdetrPostProcessor::applyNmsPerClass({riderB, riderA, horse}, 0.3f);
  EXPECT_EQ(kept, (std::vector<HorseDetection>{horse, riderA}));
}

TEST(RfdetrPostProcessorTest, DuplicateHorsesFoundByTheirKeyPoints) {
  const BoundingBox strongBox(0.0f, 0.5f, 0.0f, 0.5f, 0.9f);
  // Of ten countable points, the first ones lie at x = 0.25 within strongBox and the rest at 0.75,
  // beyond its right edge. Were the NaN point counted, 9 of 11 would be about 0.82 rather than
  // 0.9.
  auto pointsInside = [](int inside) {
    std::vector<KeyPoint> points;
    for (int i = 0; i < 10; ++i) points.emplace_back(i < inside ? 0.25f : 0.75f, 0.25f, 1.0f);
    points.emplace_back(kNaN, 0.25f, 1.0f);  // not counted
    return points;
  };
  const HorseDetection strong(HorseDetectionClass::HORSE, strongBox, std::vector<KeyPoint>{});
  const HorseDetection rider(HorseDetectionClass::HORSE_RIDER, strongBox, std::nullopt);
  // Nine of ten is enough for removal and eight of ten is not, so the limit lies between these
  // shares. The rider has the strong horse's box but stays, since only horses are compared.
  for (const auto& [inside, removed] : {std::pair{9, true}, std::pair{8, false}}) {
    const HorseDetection weak(HorseDetectionClass::HORSE, BoundingBox(0.1f, 0.9f, 0.1f, 0.9f, 0.5f),
                              pointsInside(inside));
    const auto kept = RfdetrPostProcessor::removeRedundantHorseBoxesByKeypoints({rider, weak, strong});
    const std::vector<HorseDetection> expected =
        removed ? std::vector<HorseDetection>{strong, rider} : std::vector<HorseDetection>{strong, weak, rider};
    EXPECT_EQ(kept, expected) << inside << " of 10 inside";
  }
  // With a single horse there is no pair to compare, and the input returns in its own order, rider
  // first.
  const std::vector<HorseDetection> single{rider, strong};
  EXPECT_EQ(RfdetrPostProcessor::removeRedundantHorseBoxesByKeypoints(single), single);
}

TEST(RfdetrPostProcessorTest, EqualScoresEndHorsesFirstThenRidersThenTheThirdClass) {
  Outputs outputs;
  // The queries come in reverse class order with equal scores and disjoint boxes, so suppression
  // removes none and the class alone decides the final order.
  outputs.add({0.6f, 0.6f, 0.9f, 0.9f}, sure(2))
      .add({0.3f, 0.0f, 0.5f, 0.2f}, sure(1))
      .add({0.0f, 0.4f, 0.2f, 0.6f}, sure(0));
  const auto result = RfdetrPostProcessor::postProcess(outputs.build(), k100, kConfig);
  ASSERT_EQ(result.detections().size(), 3U);
  EXPECT_EQ(result.detections()[0].clazz(), HorseDetectionClass::HORSE);
  EXPECT_EQ(result.detections()[1].clazz(), HorseDetectionClass::HORSE_RIDER);
  EXPECT_EQ(result.detections()[2].clazz(), HorseDetectionClass::JUMPING_DEFENSE);
  EXPECT_EQ(result.list().size(), 2U);  // the rider does not overlap the horse
}

TEST(RfdetrPostProcessorTest, RecordTexts) {
  // The extra parentheses keep the macro from splitting the braced initialiser at its commas.
  EXPECT_EQ((RfdetrFrameMeta{640, 480, 384, 384}).toString(),
            "RfdetrFrameMeta[origWidth=640, origHeight=480, inputWidth=384, inputHeight=384]");
  EXPECT_EQ(kConfig.toString(),
            "RfdetrPostProcessConfig[scoreThreshold=0.7, topK=20, applyNms=true, nmsIouThreshold=0.3]");
  EXPECT_EQ((KeypointInfo{6, true}).toString(), "KeypointInfo[count=6, hasVisibility=true]");
  RfdetrOutputTensors tensors{{1.0f}, {1, 1, 4}, {0.5f}, {1, 1, 3}, std::nullopt, std::nullopt};
  EXPECT_EQ(tensors.toString(),
            "RfdetrOutputTensors{dets=[1.0], detsShape=[1, 1, 4], logits=[0.5], logitsShape=[1, 1, 3], "
            "keypoints=null, keypointsShape=null}");
  RfdetrOutputTensors same = tensors;
  EXPECT_EQ(tensors, same);
  EXPECT_EQ(tensors.hashCode(), same.hashCode());
  same.keypoints = std::vector<float>{};
  EXPECT_NE(tensors, same);
  // Plain float comparison would make these unequal, as NaN never equals itself; the record treats
  // two NaN as the same value.
  EXPECT_EQ((RfdetrPostProcessConfig{kNaN, 20, true, 0.3f}), (RfdetrPostProcessConfig{kNaN, 20, true, 0.3f}));
}

}  // namespace
}  // namespace tavo::detection::horse
