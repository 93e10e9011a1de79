#pragma once

#include <opencv2/core.hpp>

#include "detection/horse/horse_estimator_result.h"
#include "detection/onnx/onnx_service.h"
#include "detection/predictor.h"
#include "prediction/abstract_prediction_service.h"

namespace tavo::prediction {

using HorseDetector = detection::ImagePredictor<detection::horse::HorseEstimatorResult>;

// Horses and riders for every device's frames, one horse detector per worker (a pool of one). Created at
// start-up; loads no model before the first frame.
class HorsePoseEstimationService final
    : public AbstractPredictionService<cv::Mat, detection::horse::HorseEstimatorResult, HorseDetector> {
 public:
  HorsePoseEstimationService(detection::onnx::OnnxService& onnx, runtime::Executor& responses,
                             runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch);
  // For tests: any detector factory and worker time-outs.
  HorsePoseEstimationService(PredictorFactory<HorseDetector> factory, runtime::Executor& responses,
                             runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch,
                             std::chrono::nanoseconds firstWorkerTimeout = std::chrono::seconds(30),
                             std::chrono::nanoseconds extraWorkerTimeout = std::chrono::seconds(1));
  ~HorsePoseEstimationService() override;
};

// The detector factory over the inference service: a missing model file and a runtime failure become
// OnnxModelException ("Model file missing.", "Could not create PoseEstimator") with the failure as cause.
PredictorFactory<HorseDetector> horseEstimatorFactory(detection::onnx::OnnxService& onnx);

}  // namespace tavo::prediction
