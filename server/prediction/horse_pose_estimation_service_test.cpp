/*
 * Checks the horse service over the inference service, once with a model folder that yields one
 * horse with its rider and once with an empty folder. Frames carry times from a simulated clock
 * that the tests never advance, while the inference service gets a stopwatch of its own.
 */
#include "prediction/horse_pose_estimation_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/memory_preference_store.h"
#include "core/simulated_stopwatch.h"
#include "input/video_frame.h"
#include "preferences/preferences_service.h"

namespace tavo::prediction {
namespace {

using namespace std::chrono_literals;

class HorsePoseEstimationServiceTest : public ::testing::Test {
 protected:
  input::VideoFramePtr frame() {
    return input::makeVideoFrame(cv::Mat(480, 640, CV_8UC3, cv::Scalar(40, 80, 120)), clock_.nanoTime());
  }

  // The services are locals of the tests, so they are destroyed before these members, which they
  // refer to.
  core::MemoryPreferenceStore store_;
  core::Stopwatch stopwatch_;
  core::SimulatedStopwatch clock_;
  runtime::MetricsRegistry metrics_;
  runtime::ThreadPool responses_{{.name = "responses", .threads = 2}};
};

TEST_F(HorsePoseEstimationServiceTest, FindsTheHorseOfTheGeneratedModel) {
  detection::onnx::OnnxService onnx(store_, preferences::PreferencesService::kNodePath, stopwatch_,
                                    std::string(TAVO_TEST_MODELS_DIR) + "/assets");
  HorsePoseEstimationService service(onnx, responses_, metrics_, clock_);
  EXPECT_FALSE(service.schedulePrediction(frame(), 1).get(10s).result);  // the new worker's warm-up
  const auto response = service.schedulePrediction(frame(), 1).get(10s);
  ASSERT_TRUE(response.result);
  ASSERT_EQ(response.result->list().size(), 1U);
  EXPECT_TRUE(response.result->list()[0].riderBoundingBox());
}

TEST_F(HorsePoseEstimationServiceTest, AMissingModelShowsTheGeneralMessage) {
  // The process id keeps test runs going on at the same time from sharing, and removing, one
  // folder.
  const auto empty = std::filesystem::temp_directory_path() / ("tavo-no-horse-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  detection::onnx::OnnxService onnx(store_, preferences::PreferencesService::kNodePath, stopwatch_, empty.string());
  HorsePoseEstimationService service(onnx, responses_, metrics_, clock_);
  EXPECT_FALSE(service.schedulePrediction(frame(), 1).get(10s).result);
  // The message need not be there yet when the skipped frame is answered, so the test polls for
  // it, for at most 10 s.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!service.getAssetLoadErrorMessage() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  // The general text appears because this service does not override
  // getCustomAssetLoadErrorMessage, unlike the pose service.
  EXPECT_EQ(service.getAssetLoadErrorMessage(),
            "Loading assets failed. Please check for Antivirus blocks or reinstall TavoSuite.");
  std::filesystem::remove_all(empty);
}

}  // namespace
}  // namespace tavo::prediction
