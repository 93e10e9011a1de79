#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "core/logging.h"
#include "detection/horse/horse_estimator_result.h"
#include "detection/horse/rfdetr_post_processor.h"
#include "detection/onnx/onnx_interpreter.h"
#include "detection/onnx/onnx_service.h"
#include "detection/predictor.h"

namespace tavo::detection::horse {

// The horse and rider model on one frame at a time: the frame is stretched to the model's NCHW input (RGB, 0..1,
// ImageNet-normalised), run, and its boxes, class scores and optional key points are post-processed with the
// score threshold read afresh for every frame. Made by OnnxService::createHorseEstimator.
class OnnxHorseEstimator : public onnx::OnnxInterpreter, public ImagePredictor<HorseEstimatorResult> {
 public:
  // Throws std::invalid_argument unless the model declares a 4-dimensional input with 3 channels.
  OnnxHorseEstimator(const std::filesystem::path& modelPath, std::shared_ptr<onnx::OnnxEnvironment> environment,
                     const Ort::SessionOptions& sessionOptions, std::shared_ptr<onnx::ONNXPreferences> onnxPreferences,
                     onnx::HorseThresholdSupplier scoreThreshold);

  // predict: std::logic_error "HorseEstimator is already closed." after close; std::invalid_argument for a frame
  // that is not 3-channel or outputs of the wrong shape; std::out_of_range for an output shorter than its shape;
  // OnnxModelException "Inference failed." when the runtime fails. A failed frame keeps the last result.
  std::optional<HorseEstimatorResult> getLastResult() const override;
  void close() override { OnnxInterpreter::close(); }
  HorseEstimatorResult predict(const cv::Mat& frame) override;

  int getInputHeight() const { return inputHeight_; }
  int getInputWidth() const { return inputWidth_; }

  RfdetrOutputTensors readOutputs(const std::vector<Ort::Value>& runResult) const;
  RfdetrPostProcessConfig currentPostProcessConfig() const;

 private:
  onnx::HorseThresholdSupplier scoreThreshold_;
  int inputHeight_ = 0;
  int inputWidth_ = 0;
  std::atomic<std::shared_ptr<const HorseEstimatorResult>> lastResult_;
  core::Logger logger_{"tavo.detection"};
};

}  // namespace tavo::detection::horse
