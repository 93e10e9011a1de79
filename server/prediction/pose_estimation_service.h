#pragma once

#include <opencv2/core.hpp>

#include "detection/bounding_box.h"
#include "detection/onnx/onnx_service.h"
#include "detection/pose/pose_estimator_result.h"
#include "detection/predictor.h"
#include "input/video_frame.h"
#include "prediction/abstract_prediction_service.h"

namespace tavo::prediction {

using PoseDetector = detection::ImagePredictor<detection::pose::PoseEstimatorResult>;

// Multi-person poses for every device's frames, one pose estimator per worker (a pool of one), and the check the
// person tracker makes before it takes a new target. Created at start-up; loads no model before the first frame.
class PoseEstimationService final
    : public AbstractPredictionService<cv::Mat, detection::pose::PoseEstimatorResult, PoseDetector> {
 public:
  static constexpr std::string_view kAssetLoadErrorMessage =
      "Asset not found (pose detection). Please check for Antivirus blocks or reinstall TavoSuite.";

  PoseEstimationService(detection::onnx::OnnxService& onnx, runtime::Executor& responses,
                        runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch);
  // For tests: any detector factory and worker time-outs.
  PoseEstimationService(PredictorFactory<PoseDetector> factory, runtime::Executor& responses,
                        runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch,
                        std::chrono::nanoseconds firstWorkerTimeout = std::chrono::seconds(30),
                        std::chrono::nanoseconds extraWorkerTimeout = std::chrono::seconds(1));
  ~PoseEstimationService() override;

  // Whether the region around `boundingBox` (frame-relative) shows a convincing person: a dominant pose with
  // body score >= 0.45, face score > 0.45 and a body box over half the crop. False at once for a box without
  // pixels; false when the crop is skipped (too old, a warm-up, no model).
  runtime::Future<bool> verifyRealPerson(const input::VideoFramePtr& frame, const detection::BoundingBox& boundingBox);

 protected:
  std::string getCustomAssetLoadErrorMessage() const override { return std::string(kAssetLoadErrorMessage); }
};

// The detector factory over the inference service: a missing model file and a runtime failure become
// OnnxModelException ("Model file missing.", "Could not create PoseEstimator") with the failure as cause.
PredictorFactory<PoseDetector> poseEstimatorFactory(detection::onnx::OnnxService& onnx);

}  // namespace tavo::prediction
