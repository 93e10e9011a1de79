#include "detection/embedding/onnx_embedder.h"

#include <cmath>
#include <opencv2/dnn.hpp>
#include <stdexcept>

#include "core/vector_calculations.h"
#include "detection/imagenet_normalization.h"
#include "detection/onnx/onnx_errors.h"
#include "detection/onnx/onnx_service.h"

namespace tavo::detection::embedding {

OnnxEmbedder::OnnxEmbedder(const std::filesystem::path& modelPath, std::shared_ptr<onnx::OnnxEnvironment> environment,
                           const Ort::SessionOptions& sessionOptions,
                           std::shared_ptr<onnx::ONNXPreferences> onnxPreferences, core::Stopwatch& stopwatch,
                           EmbedderInput input)
    : OnnxInterpreter(modelPath, std::move(environment), sessionOptions, std::move(onnxPreferences)),
      kind_(input),
      stopwatch_(stopwatch),
      tensorShape_(inputShape_) {
  if (kind_.singleBatch && !tensorShape_.empty()) tensorShape_[0] = 1;
}

std::optional<Embedding> OnnxEmbedder::getLastResult() const {
  core::MutexLock lock(lastResultMutex_);
  return lastResult_;
}

std::vector<float> OnnxEmbedder::infer(std::vector<float>& input) {
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  auto tensor =
      Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), tensorShape_.data(), tensorShape_.size());
  auto outputs = run(tensor);
  return onnx::readFloatOutput(outputs.at(0)).values;
}

Embedding OnnxEmbedder::predict(const cv::Mat& crop) {
  if (closed_.load()) throw std::logic_error(kind_.closedMessage);
  // The blob would be read as three planes whatever the crop holds.
  if (crop.empty() || crop.type() != CV_8UC3) {
    throw std::invalid_argument("An embedding needs a non-empty 8-bit three-channel crop");
  }
  std::lock_guard lock(lock_);
  if (closed_.load()) throw std::logic_error(kind_.closedMessage);
  const auto start = stopwatch_.nanoTime();

  std::vector<float> input;
  {
    const cv::Mat blob = cv::dnn::blobFromImage(crop, kind_.scaleFactor, cv::Size(kind_.width, kind_.height),
                                                cv::Scalar(0, 0, 0, 0), true, false, CV_32F);
    const auto* values = blob.ptr<float>();
    input.assign(values, values + 3 * static_cast<std::size_t>(kind_.width) * kind_.height);
  }
  if (kind_.imagenetNormalization) {
    ImagenetNormalization::normalizeNchw(input, static_cast<std::size_t>(kind_.width) * kind_.height);
  }
  std::vector<float> output;
  try {
    output = infer(input);
  } catch (const Ort::Exception&) {
    throw onnx::OnnxModelException("Inference failed.", std::current_exception());
  }
  // A vector without direction would match no stored face (NaN) or every one alike (zeros).
  double squares = 0.0;
  for (float value : output) squares += static_cast<double>(value) * value;
  if (!(squares > 0.0) || !std::isfinite(squares)) {
    throw onnx::OnnxModelException(
        "Inference failed.",
        std::make_exception_ptr(std::runtime_error("The model's output has no direction (zero or non-finite length)")));
  }
  Embedding result(std::move(core::VectorCalculations::normalize(output)));
  {
    core::MutexLock resultLock(lastResultMutex_);
    lastResult_ = result;
  }
  if (logger_.isEnabled(spdlog::level::debug)) {
    const auto elapsed = (stopwatch_.nanoTime() - start) / 1'000'000;
    logger_.debug("Prediction took %lldms", static_cast<long long>(elapsed));
  }
  return result;
}

}  // namespace tavo::detection::embedding

namespace tavo::detection::onnx {

// Live with the embedders, so the runtime's library does not depend on the models built on it.
std::unique_ptr<embedding::OnnxFaceEmbedder> OnnxService::createFaceRecognizer() {
  return createModel<embedding::OnnxFaceEmbedder>(kFaceRecognitionModel, stopwatch_);
}

std::unique_ptr<embedding::OnnxReIdEmbedder> OnnxService::createReIdEmbedder() {
  return createModel<embedding::OnnxReIdEmbedder>(kReIdModel, stopwatch_);
}

}  // namespace tavo::detection::onnx
