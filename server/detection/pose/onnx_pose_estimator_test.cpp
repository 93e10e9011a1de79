#include "detection/pose/onnx_pose_estimator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>
#include <opencv2/imgproc.hpp>

#include "core/memory_preference_store.h"
#include "preferences/preferences_service.h"
#include "detection/onnx/onnx_service.h"
#include "detection/pose/head_find.h"

namespace tavo::detection::pose {
namespace {

using namespace std::chrono_literals;
using ::testing::SizeIs;

// Lets a test hold the prediction lock, so that a closer and a prediction queue up behind it in a known order.
class HeldPoseEstimator : public OnnxPoseEstimator {
 public:
  using OnnxPoseEstimator::OnnxPoseEstimator;
  runtime::FairLock& predictionLock() { return lock_; }
};

void waitForQueue(const runtime::FairLock& lock, int length) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (lock.queueLength() < length && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(lock.queueLength(), length);
}

class OnnxPoseEstimatorTest : public ::testing::Test {
 protected:
  std::unique_ptr<OnnxPoseEstimator> variant(std::string_view file) {
    return service_.createModel<OnnxPoseEstimator>("../variants/" + std::string(file), stopwatch_);
  }
  // A black frame with a white square centred on (x, y) pixels.
  static cv::Mat frameWithSpot(int width, int height, int x, int y) {
    cv::Mat frame(height, width, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::rectangle(frame, cv::Rect(x - 4, y - 4, 9, 9), cv::Scalar(255, 255, 255), cv::FILLED);
    return frame;
  }
  static void expectMessage(const std::function<void()>& call, const std::string& message) {
    try {
      call();
      FAIL() << "no error";
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), message);
    }
  }

  core::MemoryPreferenceStore store_;
  core::Stopwatch stopwatch_;
  onnx::OnnxService service_{store_, preferences::PreferencesService::kNodePath, stopwatch_,
                               std::string(TAVO_TEST_MODELS_DIR) + "/assets"};
};

struct SpotCase {
  int width, height, x, y;
  int cropWidth, cropHeight;  // of the frame inside the 256 x 256 canvas: one canvas pixel in frame units
};

TEST_F(OnnxPoseEstimatorTest, TheNoseComesBackAtTheSpotsFramePosition) {
  auto estimator = service_.createPoseEstimator();
  const SpotCase cases[] = {
      {1280, 720, 900, 200, 256, 144},
      {720, 1280, 100, 1000, 144, 256},
      {1280, 719, 300, 650, 256, 143},  // odd leftover: the extra bar row at the bottom
      {640, 640, 320, 20, 256, 256},    // the model's own shape: no bars
      {1280, 720, 640, 360, 256, 144},  // a second frame size after another one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto result = estimator->predict(frameWithSpot(c.width, c.height, c.x, c.y));
    ASSERT_THAT(result.poses(), SizeIs(6));
    const auto& nose = result.poses()[0].getKeyPoint(KeyPointLocation::NOSE);
    EXPECT_NEAR(nose.x(), static_cast<float>(c.x) / c.width, 1.0 / c.cropWidth);
    EXPECT_NEAR(nose.y(), static_cast<float>(c.y) / c.height, 1.0 / c.cropHeight);
    EXPECT_FLOAT_EQ(nose.score(), 0.9f);
    EXPECT_FLOAT_EQ(result.poses()[0].getScore(), 0.95f);
    EXPECT_FLOAT_EQ(result.poses()[1].getScore(), 0.0f);
    EXPECT_EQ(result.fullFrameSize(), cv::Size2d(c.width, c.height));
    EXPECT_EQ(estimator->getLastResult()->poses(), result.poses());
  }
}

// The scene model that servers load in the end-to-end tests: one person over the picture's bright region, facing
// the camera, its box around the region; nobody when the picture is black.
TEST_F(OnnxPoseEstimatorTest, TheSceneModelDrawsItsPersonOverTheBrightRegion) {
  onnx::OnnxService scene{store_, preferences::PreferencesService::kNodePath, stopwatch_,
                          std::string(TAVO_TEST_MODELS_DIR) + "/scene/assets"};
  auto estimator = scene.createPoseEstimator();
  cv::Mat frame(180, 320, CV_8UC3, cv::Scalar(0, 0, 0));
  cv::rectangle(frame, cv::Rect(100, 60, 24, 60), cv::Scalar(255, 255, 255), cv::FILLED);
  auto result = estimator->predict(frame);
  ASSERT_THAT(result.poses(), SizeIs(1));
  const Pose& person = result.poses()[0];
  // One canvas pixel is 1.25 frame pixels.
  const auto box = person.boundingBox().value();
  EXPECT_NEAR(box.xMin(), 100.0 / 320, 1.5 / 320);
  EXPECT_NEAR(box.xMax(), 124.0 / 320, 1.5 / 320);
  EXPECT_NEAR(box.yMin(), 60.0 / 180, 1.5 / 180);
  EXPECT_NEAR(box.yMax(), 120.0 / 180, 1.5 / 180);
  EXPECT_FLOAT_EQ(person.getScore(), 0.95f);
  EXPECT_TRUE(person.faceVisible());
  EXPECT_NEAR(person.getKeyPoint(KeyPointLocation::NOSE).x(), 112.0 / 320, 1.5 / 320);
  EXPECT_GT(person.getKeyPoint(KeyPointLocation::LEFT_ANKLE).y(), person.getKeyPoint(KeyPointLocation::LEFT_HIP).y());

  auto black = estimator->predict(cv::Mat(180, 320, CV_8UC3, cv::Scalar(0, 0, 0)));
  ASSERT_THAT(black.poses(), SizeIs(1));
  EXPECT_FLOAT_EQ(black.poses()[0].getScore(), 0.0f);
  EXPECT_FLOAT_EQ(black.poses()[0].getKeyPoint(KeyPointLocation::NOSE).score(), 0.0f);
}

// The lecturer model is the scene model whose face turns with the figure's colour: white faces the camera, magenta
// shows the back of the head (ears and eyes mirrored), the body the same either way.
TEST_F(OnnxPoseEstimatorTest, TheLecturerModelTurnsAwayWhenTheFigureIsMagenta) {
  onnx::OnnxService lecturer{store_, preferences::PreferencesService::kNodePath, stopwatch_,
                             std::string(TAVO_TEST_MODELS_DIR) + "/lecturer/assets"};
  auto estimator = lecturer.createPoseEstimator();
  auto poseOf = [&](const cv::Scalar& colour) {
    cv::Mat frame(180, 320, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::rectangle(frame, cv::Rect(100, 60, 24, 60), colour, cv::FILLED);
    auto result = estimator->predict(frame);
    EXPECT_THAT(result.poses(), SizeIs(1));
    return result.poses().at(0);
  };
  const Pose facing = poseOf(cv::Scalar(255, 255, 255));
  const Pose turned = poseOf(cv::Scalar(255, 0, 255));
  using L = KeyPointLocation;
  EXPECT_TRUE(facing.faceVisible());
  EXPECT_GT(facing.getKeyPoint(L::LEFT_EAR).x(), facing.getKeyPoint(L::RIGHT_EAR).x());
  EXPECT_FALSE(turned.faceVisible());
  for (const auto& [left, right] : {std::pair{L::LEFT_EYE, L::RIGHT_EYE}, std::pair{L::LEFT_EAR, L::RIGHT_EAR}}) {
    EXPECT_NEAR(turned.getKeyPoint(left).x(), facing.getKeyPoint(right).x(), 1e-4);
    EXPECT_NEAR(turned.getKeyPoint(right).x(), facing.getKeyPoint(left).x(), 1e-4);
  }
  for (const auto location : {L::NOSE, L::LEFT_SHOULDER, L::RIGHT_WRIST, L::LEFT_ANKLE}) {
    EXPECT_NEAR(turned.getKeyPoint(location).x(), facing.getKeyPoint(location).x(), 1e-4);
    EXPECT_NEAR(turned.getKeyPoint(location).y(), facing.getKeyPoint(location).y(), 1e-4);
  }
  EXPECT_EQ(turned.boundingBox(), facing.boundingBox());

  // Nothing lit: no person, and no NaN from the empty region.
  const Pose nobody = poseOf(cv::Scalar(0, 0, 0));
  EXPECT_FLOAT_EQ(nobody.getScore(), 0.0f);
  EXPECT_TRUE(std::isfinite(nobody.getKeyPoint(L::LEFT_EAR).x()));
}

TEST_F(OnnxPoseEstimatorTest, RowLayoutsDecodeOrFailWithTheirTexts) {
  cv::Mat frame = frameWithSpot(1280, 720, 640, 300);
  for (auto file : {"pose_rows51.onnx", "pose_rows17x3.onnx"}) {
    SCOPED_TRACE(file);
    auto result = variant(file)->predict(frame);
    ASSERT_THAT(result.poses(), SizeIs(6));
    EXPECT_FALSE(result.hasBoxes());
    // Without a box the pose's box surrounds its key points and scores 1.
    EXPECT_FLOAT_EQ(result.poses()[0].getScore(), 1.0f);
  }
  EXPECT_THAT(variant("pose_declares3.onnx")->predict(frame).poses(), SizeIs(3));

  expectMessage([&] { variant("pose_rows52.onnx")->predict(frame); },
                "Expected dimensions 3 and 4 to multiply to 17*3=51 or 56.");
  expectMessage([&] { variant("pose_batch2.onnx")->predict(frame); }, "Expected outputShape[0] == 1");
  // Eight rows declared, six returned: refused instead of read past the end.
  EXPECT_THROW(variant("pose_declares8.onnx")->predict(frame), std::invalid_argument);
}

TEST_F(OnnxPoseEstimatorTest, RefusesFramesItCannotFitAndPredictionsAfterClose) {
  auto estimator = service_.createPoseEstimator();
  EXPECT_THROW(estimator->predict(cv::Mat()), std::invalid_argument);
  EXPECT_THROW(estimator->predict(cv::Mat(720, 1280, CV_8UC1, cv::Scalar(255))), std::invalid_argument);
  EXPECT_FALSE(estimator->getLastResult());

  estimator->close();
  expectMessage([&] { estimator->predict(frameWithSpot(1280, 720, 10, 10)); }, "PoseEstimator is already closed.");
}

// A prediction that passed the closed test while close() waited for the lock must not run the released session.
TEST_F(OnnxPoseEstimatorTest, APredictionQueuedBehindCloseFailsAsClosed) {
  auto estimator = service_.createModel<HeldPoseEstimator>(onnx::OnnxService::kPoseEstimationModel, stopwatch_);
  auto& lock = estimator->predictionLock();
  lock.lock();
  auto closing = std::async(std::launch::async, [&] { estimator->close(); });
  waitForQueue(lock, 1);
  auto predicting = std::async(std::launch::async, [&] { estimator->predict(frameWithSpot(1280, 720, 10, 10)); });
  waitForQueue(lock, 2);
  lock.unlock();
  closing.get();
  expectMessage([&] { predicting.get(); }, "PoseEstimator is already closed.");
}

TEST_F(OnnxPoseEstimatorTest, AnOpenBatchInputFailsAsAnInferenceError) {
  auto estimator = variant("pose_open_batch.onnx");
  try {
    estimator->predict(frameWithSpot(1280, 720, 10, 10));
    FAIL() << "no error";
  } catch (const onnx::OnnxModelException& error) {
    EXPECT_STREQ(error.what(), "Inference failed.");
    EXPECT_TRUE(error.cause());
  }
}

}  // namespace
}  // namespace tavo::detection::pose
