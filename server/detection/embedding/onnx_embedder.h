#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>

#include "core/mutex.h"
#include "core/logging.h"
#include "core/stopwatch.h"
#include "detection/embedding/embedding.h"
#include "detection/onnx/onnx_interpreter.h"
#include "detection/predictor.h"

namespace tavo::detection::embedding {

// What tells the face and the person embedder apart: the network's input and the text of a closed session.
struct EmbedderInput {
  int width;
  int height;
  double scaleFactor;
  bool imagenetNormalization;
  // The declared batch dimension is set to one (the person model leaves it open).
  bool singleBatch;
  const char* closedMessage;
};

// An image crop to a unit-length feature vector: the crop stretched to the network size, RGB planes scaled as the
// kind says, the model's first output normalised. Face recognition and re-identification each run one from a
// worker of their own.
class OnnxEmbedder : public onnx::OnnxInterpreter, public ImagePredictor<Embedding> {
 public:
  OnnxEmbedder(const std::filesystem::path& modelPath, std::shared_ptr<onnx::OnnxEnvironment> environment,
               const Ort::SessionOptions& sessionOptions, std::shared_ptr<onnx::ONNXPreferences> onnxPreferences,
               core::Stopwatch& stopwatch, EmbedderInput input);

  // ImagePredictor. predict: std::logic_error with the closed message once closed; std::invalid_argument for an
  // empty crop or one that is not 8-bit three-channel; OnnxModelException "Inference failed." when the runtime
  // fails or the output has no direction (zero or non-finite length), the last result kept.
  std::optional<Embedding> getLastResult() const override;
  void close() override { OnnxInterpreter::close(); }
  Embedding predict(const cv::Mat& crop) override;

 protected:
  // One run on the prepared input; the first output's values. Caller holds lock_.
  virtual std::vector<float> infer(std::vector<float>& input);

 private:
  const EmbedderInput kind_;
  core::Stopwatch& stopwatch_;
  std::vector<std::int64_t> tensorShape_;
  core::Logger logger_{"tavo.detection"};
  mutable core::Mutex lastResultMutex_;
  std::optional<Embedding> lastResult_ TAVO_GUARDED_BY(lastResultMutex_);
};

// Faces: 112x112, values 0 to 255, "arcfaceresnet100-8.onnx" through OnnxService::createFaceRecognizer.
class OnnxFaceEmbedder final : public OnnxEmbedder {
 public:
  static constexpr EmbedderInput kInput{112, 112, 1.0, false, false, "FaceEmbedder is already closed."};
  OnnxFaceEmbedder(const std::filesystem::path& modelPath, std::shared_ptr<onnx::OnnxEnvironment> environment,
                   const Ort::SessionOptions& sessionOptions, std::shared_ptr<onnx::ONNXPreferences> onnxPreferences,
                   core::Stopwatch& stopwatch)
      : OnnxEmbedder(modelPath, std::move(environment), sessionOptions, std::move(onnxPreferences), stopwatch, kInput) {
  }
};

// Whole persons: 128x256, values 0 to 1 with ImageNet normalisation, "reid.onnx" through
// OnnxService::createReIdEmbedder.
class OnnxReIdEmbedder final : public OnnxEmbedder {
 public:
  static constexpr EmbedderInput kInput{128, 256, 1.0 / 255.0, true, true, "ReIdEmbedder is already closed."};
  OnnxReIdEmbedder(const std::filesystem::path& modelPath, std::shared_ptr<onnx::OnnxEnvironment> environment,
                   const Ort::SessionOptions& sessionOptions, std::shared_ptr<onnx::ONNXPreferences> onnxPreferences,
                   core::Stopwatch& stopwatch)
      : OnnxEmbedder(modelPath, std::move(environment), sessionOptions, std::move(onnxPreferences), stopwatch, kInput) {
  }
};

}  // namespace tavo::detection::embedding
