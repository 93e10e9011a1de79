#pragma once

#include "app/core_module.h"
#include "app/detection_module.h"
#include "app/module.h"
#include "prediction/pose_estimation_service.h"

namespace tavo::app {

// Prediction on the inference runtime: pose estimation, which starts no worker before the first frame.
class PredictionModule final : public Module {
 public:
  PredictionModule(CoreModule& core, DetectionModule& detection)
      : poseEstimation(detection.onnx, core.generalPool, core.metrics, core.stopwatch) {}

  // Module
  void close() override { poseEstimation.destroy(); }

  prediction::PoseEstimationService poseEstimation;
};

}  // namespace tavo::app
