/*
 * Sets up the shared prediction service for sound classification: a pool of one worker with its
 * own classifier, built by a factory over the inference service.
 */
#include "prediction/audio_classification_service.h"

#include "detection/audio/onnx_audio_classifier.h"
#include "prediction/model_factory.h"

namespace tavo::prediction {

// Nothing is loaded here; the classifier is created when the factory is called. The lambda keeps a
// reference, so `onnx` must outlive the service that holds the factory.
PredictorFactory<SoundClassifier> audioClassifierFactory(detection::onnx::OnnxService& onnx) {
  return modelFactory<SoundClassifier>([&onnx] { return onnx.createAudioClassifier(); },
                                       "Failed to create AudioClassifier");
}

// Takes the default time-outs of the other constructor, 30 s and 1 s.
AudioClassificationService::AudioClassificationService(detection::onnx::OnnxService& onnx, runtime::Executor& responses,
                                                       runtime::MetricsRegistry& metrics, core::Stopwatch& stopwatch)
    : AudioClassificationService(audioClassifierFactory(onnx), responses, metrics, stopwatch) {}

AudioClassificationService::AudioClassificationService(PredictorFactory<SoundClassifier> factory,
                                                       runtime::Executor& responses, runtime::MetricsRegistry& metrics,
                                                       core::Stopwatch& stopwatch,
                                                       std::chrono::nanoseconds firstWorkerTimeout,
                                                       std::chrono::nanoseconds extraWorkerTimeout)
    : AbstractPredictionService({.predictorName = "audioClassification",
                                 .predictorType = PredictorType::AUDIO_CLASSIFICATION,
                                 .poolSize = 1,
                                 .firstWorkerTimeout = firstWorkerTimeout,
                                 .extraWorkerTimeout = extraWorkerTimeout},
                                std::make_unique<OnePredictorPerWorkerManager<SoundClassifier>>(std::move(factory)),
                                responses, metrics, stopwatch) {}

// Once this body ends, virtual calls no longer reach this class, and a failing worker would get
// the default message. The base destructor calls destroy() again, which then returns at once.
AudioClassificationService::~AudioClassificationService() {
  // Before this object's part is gone: workers may still ask for its message.
  destroy();
}

}  // namespace tavo::prediction
