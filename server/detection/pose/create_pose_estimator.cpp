#include "detection/onnx/onnx_service.h"
#include "detection/pose/onnx_pose_estimator.h"

namespace tavo::detection::onnx {

// Lives with the estimator, so the runtime's library does not depend on the models built on it.
std::unique_ptr<pose::OnnxPoseEstimator> OnnxService::createPoseEstimator() {
  return createModel<pose::OnnxPoseEstimator>(kPoseEstimationModel, stopwatch_);
}

}  // namespace tavo::detection::onnx
