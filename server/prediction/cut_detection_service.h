#pragma once

#include <opencv2/core/mat.hpp>

#include "detection/cutdetection/cut_detector.h"
#include "prediction/abstract_prediction_service.h"

namespace tavo::prediction {

// Cut states of every device's presentation frames, one cut detector per device (it keeps the frame history),
// on a pool of one. The presentation analysers schedule their frames here. Created at start-up; no detector and
// no worker before the first frame.
class CutDetectionService final : public AbstractPredictionService<cv::Mat, detection::cutdetection::CutDetectorResult,
                                                                   detection::cutdetection::CutDetector> {
 public:
  CutDetectionService(runtime::Executor& responses, runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch,
                      std::chrono::nanoseconds firstWorkerTimeout = std::chrono::seconds(30));
  ~CutDetectionService() override;
};

}  // namespace tavo::prediction
