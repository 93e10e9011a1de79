/*
 * Runs the cut detection service with real detectors and real threads, feeding uniformly grey
 * frames for two devices and reading back the state answered for each. It then checks that the
 * devices have separate detectors and that the metrics carry the service's names.
 */
#include "prediction/cut_detection_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/video_frame.h"
#include "runtime/metrics_registry.h"
#include "runtime/thread_pool.h"

namespace tavo::prediction {
namespace {

using namespace std::chrono_literals;
using detection::VideoCutState;
using detection::cutdetection::CutDetectorResult;

TEST(CutDetectionServiceTest, EachDeviceKeepsItsOwnHistoryAndAWorkersFirstFrameOnlyWarmsUp) {
  core::Stopwatch clock;
  runtime::MetricsRegistry metrics;
  runtime::ThreadPool responses({.name = "cut-test", .threads = 2});
  CutDetectionService service(responses, metrics, clock);
  auto frame = [&](int grey) {
    return input::makeVideoFrame(cv::Mat(360, 640, CV_8UC3, cv::Scalar(grey, grey, grey)), clock.nanoTime());
  };
  // Turns a skipped frame into nullopt, so a warm-up and a real answer can be compared in the same
  // way.
  auto state = [&](int grey, std::int64_t device) -> std::optional<VideoCutState> {
    auto response = service.schedulePrediction(frame(grey), device).get(10s);
    if (!response.result) return std::nullopt;
    return response.result->result();
  };

  EXPECT_EQ(state(100, 1), std::nullopt) << "the warm-up is not answered";
  EXPECT_EQ(state(100, 1), VideoCutState::NONE);
  // Device 2's first frame is answered, because the warm-up belongs to the worker and not to the
  // device.
  EXPECT_EQ(state(0, 2), VideoCutState::BLACK);
  EXPECT_NE(service.getPredictors(1).front(), service.getPredictors(2).front());
  // The black frame of device 2 has left device 1's last result alone.
  EXPECT_EQ(service.getPredictors(1).front()->getLastResult(), CutDetectorResult(VideoCutState::NONE));

  const auto json = metrics.toJson();
  for (const char* name : {"\"cutDetectionQueue\"", "\"cutDetectionWorkers\"", "\"cutDetectionMaxWorkers\":1.0",
                           "\"cutDetectionSkipped\"", "\"prediction;type=CUT_DETECTION\""}) {
    EXPECT_THAT(json, ::testing::HasSubstr(name));
  }
}

}  // namespace
}  // namespace tavo::prediction
