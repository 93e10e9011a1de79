/*
 * Runs the horse estimator end to end on generated ONNX models, from loading through OnnxService
 * to detections and poses. The fixture shares one preference store between the tests' threshold
 * changes and the service, so a changed preference reaches an estimator that already exists.
 * Further cases cover unusual model shapes, a model that reacts to the picture, and what remains
 * readable after failures and after closing.
 */
#include "detection/horse/onnx_horse_estimator.h"

#include <gtest/gtest.h>

#include <functional>
#include <opencv2/imgproc.hpp>
#include <string>

#include "core/memory_preference_store.h"
#include "detection/onnx/onnx_service.h"
#include "preferences/preferences_service.h"

namespace tavo::detection::horse {
namespace {

// The generated models answer a fixed table whatever the frame: a horse in the middle with six key points, its
// rider above it, a jumping defence at the bottom left and background queries at a third per class.
class OnnxHorseEstimatorTest : public ::testing::Test {
 protected:
  std::unique_ptr<OnnxHorseEstimator> variant(std::string_view file) {
    // The service is rooted at the assets directory, so the leading .. leads to the variants
    // directory beside it.
    return service_.createModel<OnnxHorseEstimator>("../variants/" + std::string(file),
                                                    service_.horseThresholdSupplier());
  }
  void setThreshold(const char* value) {
    // The value goes to the same node path that service_ was built with, otherwise the service
    // would not see it.
    store_.node(preferences::PreferencesService::kNodePath).put("horseDetectionScoreThreshold", value);
  }
  static void expectMessage(const std::function<void()>& call, const std::string& message) {
    try {
      call();
      FAIL() << "no error";
    } catch (const std::exception& error) {
      // Comparing with a std::string checks the characters; two plain char pointers would be
      // compared by address.
      EXPECT_EQ(error.what(), message);
    }
  }

  // 480 rows by 640 columns matches the default model's input, so this frame is not stretched.
  cv::Mat frame_{480, 640, CV_8UC3, cv::Scalar(40, 80, 120)};
  core::MemoryPreferenceStore store_;
  core::Stopwatch stopwatch_;
  // Declared after store_ and stopwatch_ because it is built from them: members are constructed in
  // declaration order and destroyed in reverse.
  onnx::OnnxService service_{store_, preferences::PreferencesService::kNodePath, stopwatch_,
                             std::string(TAVO_TEST_MODELS_DIR) + "/assets"};
};

TEST_F(OnnxHorseEstimatorTest, FindsTheHorseWithItsRiderAndTheJumpingDefence) {
  auto estimator = service_.createHorseEstimator();
  EXPECT_EQ(estimator->getInputWidth(), 640);
  EXPECT_EQ(estimator->getInputHeight(), 480);
  EXPECT_FALSE(estimator->getLastResult());

  const auto result = estimator->predict(frame_);
  ASSERT_EQ(result.detections().size(), 3U);
  const HorseDetection& horse = result.detections()[0];
  EXPECT_EQ(horse.clazz(), HorseDetectionClass::HORSE);
  // Coordinates are scaled to frame pixels and divided back again, so a small rounding tolerance
  // is allowed.
  EXPECT_NEAR(horse.box().xMin(), 0.35f, 1e-5);
  EXPECT_NEAR(horse.box().yMax(), 0.8f, 1e-5);
  ASSERT_EQ(horse.keypoints()->size(), 6U);
  EXPECT_NEAR(horse.keypoints()->at(0).x(), 0.4f, 1e-5);
  EXPECT_FLOAT_EQ(horse.keypoints()->at(0).score(), 0.9f);
  EXPECT_EQ(result.detections()[1].clazz(), HorseDetectionClass::HORSE_RIDER);
  EXPECT_EQ(result.detections()[2].clazz(), HorseDetectionClass::JUMPING_DEFENSE);

  // Three detections give one pose: horse and rider are joined, and the jumping defence adds none.
  // list() returns the poses, not the detections.
  ASSERT_EQ(result.list().size(), 1U);
  EXPECT_TRUE(result.list()[0].horseBoundingBox());
  EXPECT_TRUE(result.list()[0].riderBoundingBox());
  ASSERT_TRUE(estimator->getLastResult());
  EXPECT_EQ(estimator->getLastResult()->detections(), result.detections());
}

TEST_F(OnnxHorseEstimatorTest, TheThresholdIsReadForEveryFrame) {
  auto estimator = service_.createHorseEstimator();
  EXPECT_FLOAT_EQ(estimator->currentPostProcessConfig().scoreThreshold, 0.7f);
  // The three scores lie between 0.99 and 0.999, so moving the threshold across that gap switches
  // all of them off and on again within one estimator.
  setThreshold("0.999");
  EXPECT_TRUE(estimator->predict(frame_).detections().empty());
  setThreshold("0.99");
  EXPECT_EQ(estimator->predict(frame_).detections().size(), 3U);
  EXPECT_EQ(estimator->currentPostProcessConfig(), (RfdetrPostProcessConfig{0.99f, 20, true, 0.3f}));
}

TEST_F(OnnxHorseEstimatorTest, ModelVariants) {
  // An open batch dimension still runs with a batch of one.
  EXPECT_EQ(variant("horse_open_batch.onnx")->predict(frame_).detections().size(), 3U);
  // Without a 4-dimensional key point output, horses carry an empty key point list.
  for (const char* file : {"horse_two_outputs.onnx", "horse_keypoints3d.onnx"}) {
    const auto result = variant(file)->predict(frame_);
    ASSERT_FALSE(result.detections().empty()) << file;
    // The list is present but empty, which is why it can be dereferenced here; only classes other
    // than horse have no list at all.
    EXPECT_TRUE(result.detections()[0].keypoints()->empty()) << file;
  }
  // The constructor itself rejects these models, so no frame is needed to provoke the error.
  expectMessage([&] { variant("horse_input3d.onnx"); }, "Expected 4D input tensor, got: [1, 480, 640]");
  expectMessage([&] { variant("horse_one_channel.onnx"); }, "Expected 3 input channels, got: 1");
}

TEST_F(OnnxHorseEstimatorTest, TheSceneModelPutsItsHorseAtTheBrightestRegion) {
  auto scene = variant("rfdetr_scene.onnx");
  // The figure of the moving-picture tests: white, 24 x 60 pixels, on black, 640 x 360.
  cv::Mat picture(360, 640, CV_8UC3, cv::Scalar(0, 0, 0));
  // Three positions show that the box follows the picture: the expected left edges are 100/640 =
  // 0.156, 320/640 = 0.5 and 500/640 = 0.781.
  for (int left : {100, 320, 500}) {
    // Blacks out the figure of the previous round, which would otherwise stay as a second bright
    // region.
    picture.setTo(cv::Scalar(0, 0, 0));
    cv::rectangle(picture, cv::Rect(left, 150, 24, 60), cv::Scalar(255, 255, 255), cv::FILLED);
    const auto result = scene->predict(picture);
    ASSERT_EQ(result.list().size(), 1U) << left;
    const HorseAndRiderPose& pose = result.list()[0];
    ASSERT_TRUE(pose.horseBoundingBox() && pose.riderBoundingBox()) << left;
    EXPECT_NEAR(pose.horseBoundingBox()->xMin(), left / 640.0, 0.01) << left;
    EXPECT_NEAR(pose.horseBoundingBox()->width(), 0.1, 0.01) << left;
    EXPECT_GT(pose.horseBoundingBox()->score(), 0.99f) << left;
    const auto point = pose.getTrackablePoint();
    ASSERT_TRUE(point) << left;
    // The horse box is 0.1 wide, so its centre lies 0.05 right of its left edge: 0.55 for the
    // figure at 320.
    EXPECT_NEAR(point->x(), left / 640.0 + 0.05, 0.01) << left;
  }
  // Black has no horse: its channel sum is far below zero.
  EXPECT_TRUE(scene->predict(cv::Mat(360, 640, CV_8UC3, cv::Scalar(0, 0, 0))).detections().empty());
}

TEST_F(OnnxHorseEstimatorTest, FailuresKeepTheLastResult) {
  auto estimator = service_.createHorseEstimator();
  estimator->predict(frame_);
  // This call and the next throw before a new result is stored, so the three detections of the
  // first frame must still be there.
  EXPECT_THROW(estimator->predict(cv::Mat(480, 640, CV_8UC1, cv::Scalar(0))), std::invalid_argument);
  EXPECT_THROW(estimator->predict(cv::Mat()), std::invalid_argument);
  EXPECT_EQ(estimator->getLastResult()->detections().size(), 3U);
  estimator->close();
  expectMessage([&] { estimator->predict(frame_); }, "HorseEstimator is already closed.");
  EXPECT_EQ(estimator->getLastResult()->detections().size(), 3U);
}

TEST_F(OnnxHorseEstimatorTest, ReadOutputsWantsBoxesAndClassScores) {
  auto estimator = service_.createHorseEstimator();
  std::vector<Ort::Value> one;
  // A null value is enough, because the count is tested before any output is read.
  one.emplace_back(nullptr);
  expectMessage([&] { estimator->readOutputs(one); }, "Expected at least 2 model outputs (dets, labels), got: 1");
}

}  // namespace
}  // namespace tavo::detection::horse
