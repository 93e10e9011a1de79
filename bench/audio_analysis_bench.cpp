// Costs on the sound road, each against its floor in the same run (ratio _Classifier / _Bare and so on):
// one window of 15600 samples through OnnxAudioClassifier on the generated model against a bare Session::Run on
// a prepared tensor with prepared names; the same window through the classification service's queue and worker;
// getPredictions plus getSubjectivePrediction on 521 scores against one plain pass over them.

#include <benchmark/benchmark.h>

#include "core/memory_preference_store.h"
#include "core/stopwatch.h"
#include "detection/audio/audio_classifier_result.h"
#include "detection/audio/onnx_audio_classifier.h"
#include "detection/onnx/onnx_service.h"
#include "input/audio_frame.h"
#include "preferences/preferences_service.h"
#include "prediction/audio_classification_service.h"
#include "runtime/metrics_registry.h"
#include "runtime/thread_pool.h"

namespace {

using namespace std::chrono_literals;
using tavo::detection::audio::AudioClassifierResult;

const std::string kModels = std::string(TAVO_TEST_MODELS_DIR) + "/assets";

struct Runtime {
  tavo::core::MemoryPreferenceStore store;
  tavo::core::Stopwatch stopwatch;
  tavo::detection::onnx::OnnxService service{store, tavo::preferences::PreferencesService::kNodePath, stopwatch,
                                             kModels};
};

Runtime& runtime() {
  static Runtime instance;
  return instance;
}

std::vector<float> window() {
  std::vector<float> samples(15600, 0.0f);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 97) / 97.0f;
  return samples;
}

void BM_Window_Classifier(benchmark::State& state) {
  auto classifier = runtime().service.createAudioClassifier();
  const auto samples = window();
  for (auto _ : state) benchmark::DoNotOptimize(classifier->predict(samples));
}
BENCHMARK(BM_Window_Classifier)->Unit(benchmark::kMicrosecond);

void BM_Window_Bare(benchmark::State& state) {
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
  Ort::SessionOptions options;
  options.DisablePerSessionThreads();
  Ort::Session session(env, (kModels + "/yamnet.onnx").c_str(), options);
  Ort::AllocatorWithDefaultOptions allocator;
  auto inputName = session.GetInputNameAllocated(0, allocator);
  auto outputName = session.GetOutputNameAllocated(0, allocator);
  const char* inputNames[] = {inputName.get()};
  const char* outputNames[] = {outputName.get()};
  auto samples = window();
  const std::int64_t shape[] = {static_cast<std::int64_t>(samples.size())};
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  auto tensor = Ort::Value::CreateTensor<float>(memory, samples.data(), samples.size(), shape, 1);
  for (auto _ : state) {
    auto outputs = session.Run(Ort::RunOptions{nullptr}, inputNames, &tensor, 1, outputNames, 1);
    benchmark::DoNotOptimize(outputs[0].GetTensorData<float>());
  }
}
BENCHMARK(BM_Window_Bare)->Unit(benchmark::kMicrosecond);

void BM_Window_Service(benchmark::State& state) {
  tavo::runtime::MetricsRegistry metrics;
  tavo::runtime::ThreadPool responses({.name = "bench-responses", .threads = 2});
  tavo::prediction::AudioClassificationService service(runtime().service, responses, metrics, runtime().stopwatch);
  const auto samples = std::make_shared<const std::vector<float>>(window());
  auto frame = [&] {
    return std::make_shared<tavo::input::AudioFrame>(samples, runtime().stopwatch.nanoTime(), 0.1);
  };
  (void)service.schedulePrediction(frame(), 1).get(10s);  // the worker's warm-up
  for (auto _ : state) benchmark::DoNotOptimize(service.schedulePrediction(frame(), 1).get(10s));
  service.destroy();
}
BENCHMARK(BM_Window_Service)->Unit(benchmark::kMicrosecond);

std::vector<float> scores() {
  std::vector<float> raw(521, 0.0f);
  for (std::size_t i = 0; i < raw.size(); i += 7) raw[i] = 0.05f + static_cast<float>(i % 11) / 10.0f;
  return raw;
}

void BM_Verdict_Result(benchmark::State& state) {
  const auto raw = scores();
  for (auto _ : state) {
    AudioClassifierResult result(raw);
    benchmark::DoNotOptimize(result.getPredictions().size());
    benchmark::DoNotOptimize(result.getSubjectivePrediction());
  }
}
BENCHMARK(BM_Verdict_Result);

void BM_Verdict_PlainPass(benchmark::State& state) {
  const auto raw = scores();
  for (auto _ : state) {
    int above = 0;
    for (float score : raw) above += score > 0.1f;
    benchmark::DoNotOptimize(above);
  }
}
BENCHMARK(BM_Verdict_PlainPass);

}  // namespace

BENCHMARK_MAIN();
