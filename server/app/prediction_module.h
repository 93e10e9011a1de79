#pragma once

#include "app/core_module.h"
#include "app/detection_module.h"
#include "app/module.h"
#include "prediction/audio_classification_service.h"
#include "prediction/cut_detection_service.h"
#include "prediction/horse_pose_estimation_service.h"
#include "prediction/ocr/ocr_detection_service.h"
#include "prediction/pose_estimation_service.h"
#include "tracking/real_person_check.h"

namespace tavo::app {

// The person trackers' real person check, answered by the pose service.
class PoseRealPersonCheck final : public tracking::RealPersonCheck {
 public:
  explicit PoseRealPersonCheck(prediction::PoseEstimationService& poses) : poses_(poses) {}

  runtime::Future<std::optional<bool>> verifyRealPerson(const input::VideoFramePtr& frame,
                                                        const detection::BoundingBox& body) override {
    return poses_.verifyRealPerson(frame, body).then([](bool real) { return std::optional<bool>(real); });
  }

 private:
  prediction::PoseEstimationService& poses_;
};

// Prediction on the inference runtime (poses, horses, sound classification) and of presentation feeds (cuts,
// text), which start no worker and make no detector before the first frame or window.
class PredictionModule final : public Module {
 public:
  PredictionModule(const core::Configuration& configuration, CoreModule& core, DetectionModule& detection)
      : poseEstimation(detection.onnx, core.generalPool, core.metrics, core.stopwatch),
        horseEstimation(detection.onnx, core.generalPool, core.metrics, core.stopwatch),
        audioClassification(detection.onnx, core.generalPool, core.metrics, core.stopwatch),
        cutDetection(core.generalPool, core.metrics, core.stopwatch),
        ocrDetection(prediction::ocr::OCRDetectionService::assetsDirectoryOf(configuration), core.generalPool,
                     core.metrics, core.stopwatch) {}

  // Module
  void close() override {
    poseEstimation.destroy();
    horseEstimation.destroy();
    audioClassification.destroy();
    cutDetection.destroy();
    ocrDetection.destroy();
  }

  prediction::PoseEstimationService poseEstimation;
  prediction::HorsePoseEstimationService horseEstimation;
  prediction::AudioClassificationService audioClassification;
  prediction::CutDetectionService cutDetection;
  prediction::ocr::OCRDetectionService ocrDetection;
  PoseRealPersonCheck realPersonCheck{poseEstimation};
};

}  // namespace tavo::app
