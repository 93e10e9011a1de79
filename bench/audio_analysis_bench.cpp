// Costs on the sound road, each against its floor in the same run (ratio _Classifier / _Bare and so on):
// one window of 15600 samples through OnnxAudioClassifier on the generated model against a bare Session::Run on
// a prepared tensor with prepared names; the same window through the classification service's queue and worker;
// getPredictions plus getSubjectivePrediction on 521 scores against one plain pass over them; and the whole
// analyser stage: three 2600-sample blocks from a scripted microphone through the audio input, AudioAnalyzerComponent,
// the service and the classifier to the window's live "audioLabel" message (one window; a second of audio holds
// 2.05), against _Bare.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <semaphore>

#include "audio/testing/scripted_port_audio.h"
#include "components/detectors/audio_analyzer_component.h"
#include "components/inputs/audio/audio_input_component.h"
#include "components/inputs/audio/audio_input_components.h"
#include "core/stopwatch.h"
#include "detection/audio/audio_classifier_result.h"
#include "detection/audio/onnx_audio_classifier.h"
#include "devices/device.h"
#include "devices/testing/device_test_bench.h"
#include "input/audio_frame.h"
#include "prediction/audio_classification_service.h"
#include "runtime/metrics_registry.h"
#include "runtime/scheduled_thread_pool.h"
#include "runtime/thread_pool.h"
#include "test_model_runtime.h"

namespace {

using namespace std::chrono_literals;
using tavo::bench::runtime;
using tavo::detection::audio::AudioClassifierResult;

const std::string kModels = std::string(TAVO_TEST_MODELS_DIR) + "/assets";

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
  auto frame = [&] { return std::make_shared<tavo::input::AudioFrame>(samples, runtime().stopwatch.nanoTime(), 0.1); };
  (void)service.schedulePrediction(frame(), 1).get(10s);  // the worker's warm-up
  for (auto _ : state) benchmark::DoNotOptimize(service.schedulePrediction(frame(), 1).get(10s));
  service.destroy();
}
BENCHMARK(BM_Window_Service)->Unit(benchmark::kMicrosecond);

// Counts the windows whose "audioLabel" message names a sound.
class LabelCounter final : public tavo::live::StateStreamingService {
 public:
  void sendStates(std::vector<tavo::live::StateDto> states) override {
    std::lock_guard lock(mutex_);
    for (const auto& state : states) {
      const auto* label = std::get_if<tavo::live::AudioLabelEventDto>(&state);
      if (label != nullptr && !label->labels.empty()) ++labelled_;
    }
    changed_.notify_all();
  }
  // False when the window did not come in time.
  bool waitFor(long labelled, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return labelled_ >= labelled; });
  }
  long labelled() {
    std::lock_guard lock(mutex_);
    return labelled_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long labelled_ = 0;
};

void BM_Window_Analyzer(benchmark::State& state) {
  using namespace tavo::devices;
  using namespace tavo::components;
  // Each read of the scripted microphone takes one permit, so the benchmark hands out the blocks.
  std::counting_semaphore<> blocks(0);
  std::atomic<bool> ending{false};
  auto api = std::make_shared<tavo::audio::testing::ScriptedPortAudio>();
  api->addHostApi("ALSA");
  api->addDevice({"Mic", 0, 1, 16000});
  api->setSamples([](long frame, int) { return frame % AudioAnalyzerComponent::kBlockSamples == 0 ? 0.9f : 0.0f; });
  api->onRead([&](int) {
    if (!ending) blocks.acquire();
  });

  tavo::runtime::MetricsRegistry metrics;
  tavo::runtime::ThreadPool responses({.name = "bench-responses", .threads = 2});
  tavo::prediction::AudioClassificationService service(runtime().service, responses, metrics, runtime().stopwatch);
  testing::DeviceTestBench bench;
  InputManager inputs;
  LabelCounter labels;
  auto scheduler = std::make_shared<tavo::runtime::ScheduledThreadPool>(
      tavo::runtime::PoolOptions{.name = "bench-scheduler", .threads = 1});
  registerAudioInputComponent(bench.factory, {inputs, labels, runtime().stopwatch, scheduler, api});
  registerAudioAnalyzerComponent(bench.factory, {service, labels, runtime().stopwatch});
  auto device = Device::create(1, "Lectern", std::nullopt, bench.registry);
  device->installNewDeviceComponent(ComponentId::INPUT_AUDIO, bench.factory);
  auto input = device->getComponent<AudioInputComponent>(BaseKind::INPUT);
  input->setSettings(std::make_shared<const AudioInputComponentSettings>(
      tavo::audio::AudioInputDescriptor("Mic", "ALSA", 1, true, api), 0));
  device->installNewDeviceComponent(ComponentId::AUDIO_ANALYZER, bench.factory);
  device->getComponent(BaseKind::AUDIO_ANALYZER)->setEnabled(true);
  input->setEnabled(true);

  // The first window needs six blocks and starts the worker, which may skip windows while it loads the model;
  // every later window needs three more blocks.
  blocks.release(AudioAnalyzerComponent::kBlocksPerWindow - AudioAnalyzerComponent::kBlocksPerStep);
  bool flowing = false;
  for (int attempt = 0; attempt < 20 && !flowing; ++attempt) {
    blocks.release(AudioAnalyzerComponent::kBlocksPerStep);
    flowing = labels.waitFor(1, std::chrono::milliseconds(500));
  }
  long windows = labels.labelled();
  for (auto _ : state) {
    if (!flowing) {
      state.SkipWithError(("no window after " + std::to_string(api->readFrames().size()) + " reads, " +
                           std::to_string(labels.labelled()) + " labelled")
                              .c_str());
      break;
    }
    blocks.release(AudioAnalyzerComponent::kBlocksPerStep);
    flowing = labels.waitFor(++windows);
  }
  ending = true;
  blocks.release(AudioAnalyzerComponent::kBlocksPerWindow);
  device->close();
  service.destroy();
}
BENCHMARK(BM_Window_Analyzer)->Unit(benchmark::kMicrosecond);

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
