#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "core/mutex.h"
#include "core/stopwatch.h"
#include "detection/onnx/onnx_interpreter.h"
#include "detection/pose/coordinate_padder.h"
#include "detection/pose/pose_estimator_result.h"
#include "detection/predictor.h"

namespace tavo::detection::pose {

// The multi-person pose model on one frame at a time: letterboxes the frame into the model's NHWC float input
// (BGR, 0..255), runs it and decodes every person row into frame coordinates. Made by
// OnnxService::createPoseEstimator; the pose prediction service runs one per worker.
class OnnxPoseEstimator : public onnx::OnnxInterpreter, public ImagePredictor<PoseEstimatorResult> {
 public:
  OnnxPoseEstimator(const std::filesystem::path& modelPath, std::shared_ptr<onnx::OnnxEnvironment> environment,
                    const Ort::SessionOptions& sessionOptions, std::shared_ptr<onnx::ONNXPreferences> onnxPreferences,
                    core::Stopwatch& stopwatch);

  // Predictor. predict: std::logic_error "PoseEstimator is already closed." after close; std::invalid_argument
  // for a frame that is not 8-bit 3-channel with pixels, or an output of the wrong shape; OnnxModelException
  // "Inference failed." when the runtime fails.
  std::optional<PoseEstimatorResult> getLastResult() const override;
  void close() override { OnnxInterpreter::close(); }
  PoseEstimatorResult predict(const cv::Mat& frame) override;

  int getInputHeight() const { return static_cast<int>(inputShape_.at(1)); }
  int getInputWidth() const { return static_cast<int>(inputShape_.at(2)); }
  int getInputChannels() const { return static_cast<int>(inputShape_.at(3)); }

 private:
  void preprocessFrame(const cv::Mat& frame);  // caller holds lock_

  core::Stopwatch& stopwatch_;
  core::Logger logger_{"tavo.detection"};

  // Touched only under lock_.
  cv::Mat resizedFrame_;
  cv::Mat resizedFloatFrame_;
  cv::Rect imageCrop_;
  std::optional<CoordinatePadder> coordinateMapper_;
  int lastFrameWidth_ = -1;
  int lastFrameHeight_ = -1;
  std::vector<float> input_;

  mutable core::Mutex lastResultMutex_;
  std::optional<PoseEstimatorResult> lastResult_ TAVO_GUARDED_BY(lastResultMutex_);
};

}  // namespace tavo::detection::pose
