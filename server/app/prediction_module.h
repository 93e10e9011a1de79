#pragma once

#include "app/core_module.h"
#include "app/detection_module.h"
#include "app/module.h"
#include "prediction/audio_classification_service.h"
#include "prediction/pose_estimation_service.h"

namespace tavo::app {

// Prediction on the inference runtime: pose estimation and sound classification, which start no worker before
// the first frame or window.
class PredictionModule final : public Module {
 public:
  PredictionModule(CoreModule& core, DetectionModule& detection)
      : poseEstimation(detection.onnx, core.generalPool, core.metrics, core.stopwatch),
        audioClassification(detection.onnx, core.generalPool, core.metrics, core.stopwatch) {}

  // Module
  void close() override {
    poseEstimation.destroy();
    audioClassification.destroy();
  }

  prediction::PoseEstimationService poseEstimation;
  prediction::AudioClassificationService audioClassification;
};

}  // namespace tavo::app
