/*
 * Turns one frame into horse detections and poses: the frame becomes a normalised float tensor,
 * the session runs on it, the outputs are copied out, and RfdetrPostProcessor builds the result.
 * The constructor takes the input size from the model's declared shape, and predict resizes each
 * frame to it. A lock lets one prediction run at a time, while the last result sits in an atomic
 * pointer that getLastResult reads without that lock.
 */
#include "detection/horse/onnx_horse_estimator.h"

#include <opencv2/dnn.hpp>
#include <stdexcept>
#include <string>

#include "core/java_text.h"
#include "detection/imagenet_normalization.h"

namespace tavo::detection::horse {

namespace {

// The cap is applied before overlap suppression, so overlapping duplicates count towards the 20.
constexpr int kTopK = 20;
constexpr float kNmsIouThreshold = 0.3f;

}  // namespace

OnnxHorseEstimator::OnnxHorseEstimator(const std::filesystem::path& modelPath,
                                       std::shared_ptr<onnx::OnnxEnvironment> environment,
                                       const Ort::SessionOptions& sessionOptions,
                                       std::shared_ptr<onnx::ONNXPreferences> onnxPreferences,
                                       onnx::HorseThresholdSupplier scoreThreshold)
    : OnnxInterpreter(modelPath, std::move(environment), sessionOptions, std::move(onnxPreferences)),
      scoreThreshold_(std::move(scoreThreshold)) {
  // The size is tested before elements 1 to 3 are read. The order is batch, channels, height,
  // width, so [1, 3, 480, 640] gives height 480 and width 640.
  if (inputShape_.size() != 4) {
    throw std::invalid_argument("Expected 4D input tensor, got: " + core::textOf(inputShape_));
  }
  inputHeight_ = static_cast<int>(inputShape_[2]);
  inputWidth_ = static_cast<int>(inputShape_[3]);
  const auto channels = static_cast<int>(inputShape_[1]);
  if (channels != 3) throw std::invalid_argument("Expected 3 input channels, got: " + std::to_string(channels));
  logger_.info("Created new horse estimator (input=%dx%dx3)", inputWidth_, inputHeight_);
}

std::optional<HorseEstimatorResult> OnnxHorseEstimator::getLastResult() const {
  // A single load keeps the null test and the copy on the same result, even if predict stores a
  // new one in between.
  const auto last = lastResult_.load();
  if (!last) return std::nullopt;
  return *last;
}

HorseEstimatorResult OnnxHorseEstimator::predict(const cv::Mat& frame) {
  if (closed_.load()) throw std::logic_error("HorseEstimator is already closed.");
  std::lock_guard lock(lock_);
  // A prediction that passed the test above while close() waited for the lock must not touch the released session.
  if (closed_.load()) throw std::logic_error("HorseEstimator is already closed.");
  if (frame.empty()) throw std::invalid_argument("The horse estimator needs a frame with pixels");

  const RfdetrFrameMeta meta{frame.cols, frame.rows, inputWidth_, inputHeight_};
  std::vector<float> input;
  {
    // With cropping off, width and height are scaled independently, which is why the
    // post-processor later scales x and y by separate factors.
    const cv::Mat blob = cv::dnn::blobFromImage(frame, 1.0 / 255.0, cv::Size(inputWidth_, inputHeight_),
                                                cv::Scalar(0, 0, 0, 0), true, false, CV_32F);
    const auto* values = blob.ptr<float>(0);
    input.assign(values, values + blob.total() * static_cast<std::size_t>(blob.channels()));
  }
  const auto planeSize = static_cast<std::size_t>(inputHeight_) * static_cast<std::size_t>(inputWidth_);
  ImagenetNormalization::normalizeNchw(input, planeSize);

  RfdetrOutputTensors outputs;
  try {
    const std::int64_t shape[] = {1, 3, inputHeight_, inputWidth_};
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The tensor only wraps the memory of input, so that vector has to stay alive and unchanged
    // until the run is over.
    auto tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape, 4);
    outputs = readOutputs(run(tensor));
  } catch (const Ort::Exception&) {
    throw onnx::OnnxModelException("Inference failed.", std::current_exception());
  }
  // Post-processing finishes before the store below, so an exception from it leaves the previous
  // result in place. It also lies outside the try block, so its errors keep their own types.
  auto result = std::make_shared<const HorseEstimatorResult>(
      RfdetrPostProcessor::postProcess(outputs, meta, currentPostProcessConfig()));
  lastResult_.store(result);
  return *result;
}

RfdetrOutputTensors OnnxHorseEstimator::readOutputs(const std::vector<Ort::Value>& runResult) const {
  if (runResult.size() < 2) {
    throw std::logic_error("Expected at least 2 model outputs (dets, labels), got: " +
                           std::to_string(runResult.size()));
  }
  RfdetrOutputTensors outputs;
  outputs.dets = onnx::readFloatOutput(runResult[0]).values;
  outputs.logits = onnx::readFloatOutput(runResult[1]).values;
  outputs.detsShape = getOutputDimensions(0);
  outputs.logitsShape = getOutputDimensions(1);
  // The third output is optional. Without it both key point fields stay unset, and the decoder
  // gives each horse an empty point list.
  if (getOutputCount() >= 3 && runResult.size() >= 3 && runResult[2]) {
    outputs.keypoints = onnx::readFloatOutput(runResult[2]).values;
    outputs.keypointsShape = getOutputDimensions(2);
  }
  return outputs;
}

RfdetrPostProcessConfig OnnxHorseEstimator::currentPostProcessConfig() const {
  return {scoreThreshold_(), kTopK, true, kNmsIouThreshold};
}

}  // namespace tavo::detection::horse

namespace tavo::detection::onnx {

// Lives with the detector, so the runtime's library does not depend on the models built on it.
std::unique_ptr<horse::OnnxHorseEstimator> OnnxService::createHorseEstimator() {
  return createModel<horse::OnnxHorseEstimator>(kHorseModel, horseThresholdSupplier());
}

}  // namespace tavo::detection::onnx
