/*
 * Tests the real-person check and how the pose service behaves with and without a model. A fake
 * detector returns a fixed result built from a hand-made output row, so the thresholds can be hit
 * exactly; other tests go through the inference service with an empty folder or a generated model.
 * A new service has no worker, and its first frame is used up as a warm-up, so tests that need a
 * real answer send one frame ahead.
 */
#include "prediction/pose_estimation_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/memory_preference_store.h"
#include "core/simulated_stopwatch.h"
#include "input/testing/captured_log.h"
#include "preferences/preferences_service.h"

namespace tavo::prediction {
namespace {

using namespace std::chrono_literals;
using detection::BoundingBox;
using detection::pose::CoordinatePadder;
using detection::pose::PoseEstimatorResult;

// One person in crop coordinates: every key point at `keyPointScore` (face points at `faceScore`), the body box
// from the top left corner to (1, boxHeight) with `bodyScore`.
PoseEstimatorResult person(float bodyScore, float faceScore, float boxHeight) {
  // One person takes 56 values: 17 key points of y, x and score fill 0 to 50, the box corners 51
  // to 54, and the body score 55.
  std::vector<float> row(56, 0.0f);
  for (int k = 0; k < 17; ++k) {
    row[3 * k] = 0.2f + 0.02f * static_cast<float>(k);          // y
    row[3 * k + 1] = 0.4f + 0.01f * static_cast<float>(k % 5);  // x
    // Key points 0 to 4 are the face, so faceScore can vary while the others stay at 0.9.
    row[3 * k + 2] = k < 5 ? faceScore : 0.9f;
  }
  row[51] = 0.0f, row[52] = 0.0f, row[53] = boxHeight, row[54] = 1.0f, row[55] = bodyScore;
  return PoseEstimatorResult(row, {1, 1, 56}, CoordinatePadder{1, 1, 0, 0, 1, 1}, cv::Size2d(100, 100));
}

// Ignores what the frame shows, but fails the test if an empty one arrives, the case
// verifyRealPerson has to filter out.
class FakePoseDetector final : public PoseDetector {
 public:
  explicit FakePoseDetector(PoseEstimatorResult result) : result_(std::move(result)) {}
  std::optional<PoseEstimatorResult> getLastResult() const override { return last_; }
  void close() override {}
  PoseEstimatorResult predict(const cv::Mat& frame) override {
    EXPECT_FALSE(frame.empty());
    last_ = result_;
    return result_;
  }

 private:
  PoseEstimatorResult result_;
  std::optional<PoseEstimatorResult> last_;
};

class PoseEstimationServiceTest : public ::testing::Test {
 protected:
  std::unique_ptr<PoseEstimationService> serviceAnswering(PoseEstimatorResult result) {
    // The factory keeps its own copy of the result, so it can build a new detector for each worker
    // that starts.
    return std::make_unique<PoseEstimationService>([result] { return std::make_shared<FakePoseDetector>(result); },
                                                   responses_, metrics_, clock_);
  }
  input::VideoFramePtr frame() {
    return input::makeVideoFrame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(0, 0, 0)), clock_.nanoTime());
  }
  bool verify(PoseEstimationService& service, const BoundingBox& box = BoundingBox(0.3f, 0.6f, 0.2f, 0.9f, 0.8f)) {
    return service.verifyRealPerson(frame(), box).get(10s);
  }

  input::testing::CapturedLog log_;
  // No test advances this clock, so frames do not grow too old however slowly a test runs.
  core::SimulatedStopwatch clock_;
  runtime::MetricsRegistry metrics_;
  runtime::ThreadPool responses_{{.name = "responses", .threads = 2}};
};

TEST_F(PoseEstimationServiceTest, RealPersonThresholds) {
  struct Case {
    const char* name;
    float bodyScore, faceScore, boxHeight;
    bool real;
  };
  // Each failing case changes one value of the convincing one, so that value alone decides. The
  // box width is 1, so boxHeight equals the area: 0.6 passes and 0.5 does not.
  const Case cases[] = {
      {"convincing", 0.5f, 0.5f, 0.6f, true},
      {"area exactly one half", 0.5f, 0.5f, 0.5f, false},
      {"face score 0.45f widens below 0.45", 0.5f, 0.45f, 0.6f, false},
      {"body score 0.45f widens below 0.45", 0.45f, 0.5f, 0.6f, false},
      {"no dominant pose", 0.05f, 0.5f, 0.6f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case means a new worker, hence a warm-up before the answer that
    // counts.
    auto service = serviceAnswering(person(c.bodyScore, c.faceScore, c.boxHeight));
    EXPECT_FALSE(verify(*service));  // the new worker's warm-up answers nothing
    EXPECT_EQ(verify(*service), c.real);
  }
  // Only the convincing case logs these three numbers together; its warm-up has no result and
  // returns before the log line.
  EXPECT_FALSE(
      log_.matching("Real person check: body score = 0.500000, face score = 0.500000, area = 0.600000").empty());
}

TEST_F(PoseEstimationServiceTest, ABoxWithoutPixelsIsNoPersonAndSchedulesNothing) {
  auto service = serviceAnswering(person(0.9f, 0.9f, 0.9f));
  // The range from 1.5 to 1.8 lies past the frame's relative end of 1, so no pixel is left even
  // after the box is enlarged.
  auto answer = service->verifyRealPerson(frame(), BoundingBox(1.5f, 1.8f, 0.2f, 0.4f, 0.9f));
  EXPECT_TRUE(answer.isDone());
  EXPECT_FALSE(answer.get());
  // No worker was started, so the false came from the size check and not from a skipped frame.
  EXPECT_EQ(service->workersRunning(), 0);
}

TEST_F(PoseEstimationServiceTest, AMissingModelShowsItsMessageAndAnswersAtOnce) {
  core::MemoryPreferenceStore store;
  core::Stopwatch stopwatch;
  auto empty = std::filesystem::temp_directory_path() / ("tavo-no-models-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  detection::onnx::OnnxService onnx(store, preferences::PreferencesService::kNodePath, stopwatch, empty.string());
  PoseEstimationService service(onnx, responses_, metrics_, clock_);

  // Starts the worker whose model load fails. The message may be set only after this answer, so
  // the loop below waits for it.
  EXPECT_FALSE(verify(service));
  while (!service.getAssetLoadErrorMessage()) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(service.getAssetLoadErrorMessage(),
            "Asset not found (pose detection). Please check for Antivirus blocks or reinstall TavoSuite.");
  // Once loading has failed, a frame is answered on the spot, for a device not seen before as
  // well.
  auto later = service.schedulePrediction(frame(), 4);
  EXPECT_TRUE(later.isDone());
  EXPECT_FALSE(later.get().result);
  EXPECT_FALSE(verify(service));
  // The single start in the log shows that the later frames did not launch another worker to load
  // the model again.
  EXPECT_THAT(log_.matching("Starting new worker"), ::testing::SizeIs(1));
  std::filesystem::remove_all(empty);
}

TEST_F(PoseEstimationServiceTest, PredictsPosesOnTheGeneratedModel) {
  core::MemoryPreferenceStore store;
  core::Stopwatch stopwatch;
  detection::onnx::OnnxService onnx(store, preferences::PreferencesService::kNodePath, stopwatch,
                                    std::string(TAVO_TEST_MODELS_DIR) + "/assets");
  PoseEstimationService service(onnx, responses_, metrics_, clock_);
  // The warm-up has no result with a working model either; the second frame brings the poses.
  EXPECT_FALSE(service.schedulePrediction(frame(), 1).get(10s).result);
  auto response = service.schedulePrediction(frame(), 1).get(10s);
  ASSERT_TRUE(response.result);
  EXPECT_EQ(response.result->poses().size(), 6u);
}

}  // namespace
}  // namespace tavo::prediction
