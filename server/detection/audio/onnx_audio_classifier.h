#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/mutex.h"
#include "core/logging.h"
#include "detection/audio/audio_classifier_result.h"
#include "detection/onnx/onnx_interpreter.h"
#include "detection/predictor.h"

namespace tavo::detection::audio {

// The sound-event model on one window of mono samples at a time: the whole window goes in as a one-dimensional
// tensor, the first output's 521 scores come back as the result. Made by OnnxService::createAudioClassifier;
// the sound-classification service runs one per worker.
class OnnxAudioClassifier : public onnx::OnnxInterpreter, public Predictor<std::vector<float>, AudioClassifierResult> {
 public:
  OnnxAudioClassifier(const std::filesystem::path& modelPath, std::shared_ptr<onnx::OnnxEnvironment> environment,
                      const Ort::SessionOptions& sessionOptions, std::shared_ptr<onnx::ONNXPreferences> onnxPreferences);

  // Predictor. predict: OnnxModelException "Inference failed" with the runtime's error as cause; a model the
  // CoreML provider cannot run gives an empty result instead.
  std::optional<AudioClassifierResult> getLastResult() const override;
  void close() override { OnnxInterpreter::close(); }
  AudioClassifierResult predict(const std::vector<float>& samples) override;

 protected:
  // One run on the samples; the first output's values. Caller holds lock_.
  virtual std::vector<float> infer(const std::vector<float>& samples);

 private:
  core::Logger logger_{"tavo.detection"};
  mutable core::Mutex lastResultMutex_;
  std::optional<AudioClassifierResult> lastResult_ TAVO_GUARDED_BY(lastResultMutex_);
};

}  // namespace tavo::detection::audio
