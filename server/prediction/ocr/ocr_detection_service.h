#pragma once

#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>

#include "core/configuration.h"
#include "detection/ocr/ocr_detector.h"
#include "prediction/abstract_prediction_service.h"

namespace tavo::prediction::ocr {

// Readings of every device's presentation frames, one OCR detector per device on a pool of one. The presentation
// analysers schedule their frames here and initialise their device's detector through getPredictors. A worker's
// first frame is answered too. Created at start-up; no detector and no worker before the first frame.
class OCRDetectionService final
    : public AbstractPredictionService<cv::Mat, detection::ocr::OCRDetectorResult, detection::ocr::OCRDetector> {
 public:
  // `assetsDirectory` (tavosuite.assets-dir) is made absolute and normalised; every detector looks for its language
  // data there first.
  OCRDetectionService(std::optional<std::string> assetsDirectory, runtime::Executor& responses,
                      runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch,
                      std::chrono::nanoseconds firstWorkerTimeout = std::chrono::seconds(30));
  ~OCRDetectionService() override;

  // The configured assets folder, absolute; none when not configured.
  static std::optional<std::string> assetsDirectoryOf(const core::Configuration& configuration);
  const std::optional<std::string>& assetsDirectory() const { return assetsDirectory_; }

 private:
  std::optional<std::string> assetsDirectory_;
};

}  // namespace tavo::prediction::ocr
