#include "detection/audio/onnx_audio_classifier.h"

#include <cstring>

#include "detection/onnx/onnx_service.h"

namespace tavo::detection::audio {
namespace {

// The CoreML provider refuses some of the model's operators at run time; the window is then unclassified.
bool isUnsupportedByCoreMl(const Ort::Exception& error) {
  return error.GetOrtErrorCode() == ORT_FAIL && std::strstr(error.what(), "not supported by the CoreML EP") != nullptr;
}

}  // namespace

OnnxAudioClassifier::OnnxAudioClassifier(const std::filesystem::path& modelPath,
                                         std::shared_ptr<onnx::OnnxEnvironment> environment,
                                         const Ort::SessionOptions& sessionOptions,
                                         std::shared_ptr<onnx::ONNXPreferences> onnxPreferences)
    : OnnxInterpreter(modelPath, std::move(environment), sessionOptions, std::move(onnxPreferences)) {}

std::optional<AudioClassifierResult> OnnxAudioClassifier::getLastResult() const {
  core::MutexLock lock(lastResultMutex_);
  return lastResult_;
}

std::vector<float> OnnxAudioClassifier::infer(const std::vector<float>& samples) {
  const std::int64_t shape[] = {static_cast<std::int64_t>(samples.size())};
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  // The runtime only reads the input; the buffer stays the caller's.
  auto tensor = Ort::Value::CreateTensor<float>(memory, const_cast<float*>(samples.data()), samples.size(), shape, 1);
  auto outputs = run(tensor);
  return onnx::readFloatOutput(outputs.at(0)).values;
}

AudioClassifierResult OnnxAudioClassifier::predict(const std::vector<float>& samples) {
  std::lock_guard lock(lock_);
  std::optional<AudioClassifierResult> result;
  try {
    result.emplace(infer(samples));
  } catch (const Ort::Exception& error) {
    if (!isUnsupportedByCoreMl(error)) throw onnx::OnnxModelException("Inference failed", std::current_exception());
    logger_.warn("Inference failed (not supported by CoreML). Returning empty result");
    result.emplace(std::vector<float>{});
  }
  core::MutexLock resultLock(lastResultMutex_);
  lastResult_ = result;
  return *result;
}

}  // namespace tavo::detection::audio

namespace tavo::detection::onnx {

// Lives with the classifier, so the runtime's library does not depend on the models built on it.
std::unique_ptr<audio::OnnxAudioClassifier> OnnxService::createAudioClassifier() {
  return createModel<audio::OnnxAudioClassifier>(kAudioClassificationModel);
}

}  // namespace tavo::detection::onnx
