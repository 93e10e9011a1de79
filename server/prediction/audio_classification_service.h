#pragma once

#include <vector>

#include "detection/audio/audio_classifier_result.h"
#include "detection/onnx/onnx_service.h"
#include "detection/predictor.h"
#include "prediction/abstract_prediction_service.h"

namespace tavo::prediction {

using SoundClassifier = detection::Predictor<std::vector<float>, detection::audio::AudioClassifierResult>;

// Sound classes for every device's analysis windows, one sound classifier per worker (a pool of one). The audio
// analysers schedule their windows here. Created at start-up; loads no model before the first window.
class AudioClassificationService final
    : public AbstractPredictionService<std::vector<float>, detection::audio::AudioClassifierResult, SoundClassifier> {
 public:
  static constexpr std::string_view kAssetLoadErrorMessage =
      "Asset not found (sound classification). Please check for Antivirus blocks or reinstall TavoSuite.";

  AudioClassificationService(detection::onnx::OnnxService& onnx, runtime::Executor& responses,
                             runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch);
  // For tests: any classifier factory and worker time-outs.
  AudioClassificationService(PredictorFactory<SoundClassifier> factory, runtime::Executor& responses,
                             runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch,
                             std::chrono::nanoseconds firstWorkerTimeout = std::chrono::seconds(30),
                             std::chrono::nanoseconds extraWorkerTimeout = std::chrono::seconds(1));
  ~AudioClassificationService() override;

 protected:
  std::string getCustomAssetLoadErrorMessage() const override { return std::string(kAssetLoadErrorMessage); }
};

// The classifier factory over the inference service ("Model file missing.", "Failed to create AudioClassifier").
PredictorFactory<SoundClassifier> audioClassifierFactory(detection::onnx::OnnxService& onnx);

}  // namespace tavo::prediction
