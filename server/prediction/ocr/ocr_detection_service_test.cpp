/*
 * Exercises the OCR service with real detectors and real threads: a device whose detector was
 * initialised gets a reading from the very first frame, while another device's uninitialised
 * detector yields none. It also checks the normalised assets folder and the metric names.
 */
#include "prediction/ocr/ocr_detection_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "input/video_frame.h"
#include "runtime/metrics_registry.h"
#include "runtime/thread_pool.h"

namespace tavo::prediction::ocr {
namespace {

using namespace std::chrono_literals;
using detection::ocr::OCRDetectorResult;
using detection::ocr::OCRLanguage;

TEST(OCRDetectionServiceTest, AnswersAWorkersFirstFrameAndHandsOutTheDevicesDetector) {
  core::Stopwatch clock;
  runtime::MetricsRegistry metrics;
  runtime::ThreadPool responses({.name = "ocr-test", .threads = 2});
  OCRDetectionService service(std::string("assets/../assets"), responses, metrics, clock);
  // The ".." is folded away in the text, so this holds whether or not the folder exists.
  EXPECT_EQ(service.assetsDirectory(), (std::filesystem::current_path() / "assets").string());
  auto frame = [&] {
    return input::makeVideoFrame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(255, 255, 255)), clock.nanoTime());
  };

  // The analyser initialises its device's detector before the first frame; that frame is answered.
  service.getPredictors(7).front()->initialize({OCRLanguage::ENG});
  // The answersFirstTask setting makes the new worker answer this frame instead of using it up as
  // a warm-up.
  auto first = service.schedulePrediction(frame(), 7).get(10s);
  ASSERT_TRUE(first.result);
  EXPECT_EQ(*first.result, OCRDetectorResult(u""));
  EXPECT_TRUE(service.getPredictors(7).front()->isInitialized()) << "one detector per device";
  // Asking for device 8 creates its detector without any frame; initialising device 7's detector
  // has not touched it.
  EXPECT_FALSE(service.getPredictors(8).front()->isInitialized());
  // An uninitialised detector reads nothing and keeps no result.
  EXPECT_FALSE(service.schedulePrediction(frame(), 8).get(10s).result);
  // Device 7 still gets a result after device 8's frame, since its initialised detector is kept
  // between frames.
  EXPECT_TRUE(service.schedulePrediction(frame(), 7).get(10s).result);

  const auto json = metrics.toJson();
  for (const char* name : {"\"ocrDetectionQueue\"", "\"ocrDetectionWorkers\"", "\"ocrDetectionMaxWorkers\":1.0",
                           "\"ocrDetectionSkipped\"", "\"prediction;type=OCR\""}) {
    EXPECT_THAT(json, ::testing::HasSubstr(name));
  }
}

}  // namespace
}  // namespace tavo::prediction::ocr
