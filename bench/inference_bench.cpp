// Overhead of the model session over the bare runtime: creating a session through OnnxInterpreter (crash guard,
// model checks, shape reading) against a bare Ort::Session, and one run on the one-node [1, 4] model and on the
// 256x256 pose model against a bare Session::Run with names and tensor prepared once. Ratios: _Interpreter / _Bare.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/memory_preference_store.h"
#include "core/stopwatch.h"
#include "detection/onnx/onnx_interpreter.h"
#include "detection/onnx/onnx_service.h"
#include "preferences/preferences_service.h"

namespace {

using tavo::detection::onnx::OnnxInterpreter;
using tavo::detection::onnx::OnnxService;

// TAVO_TEST_MODELS_DIR must be a string literal defined by the build. The two paths below are
// built from this string during static initialization, so it has to stay above them.
const std::string kModels = TAVO_TEST_MODELS_DIR;
const std::string kOneNode = kModels + "/variants/one_node.onnx";
const std::string kPose = kModels + "/assets/multipose_float32.onnx";

// One service for the whole run, so both sides use the same environment and session options.
struct Runtime {
  // Members are constructed in this order and destroyed in reverse. The service takes the store
  // and the stopwatch in its constructor, so both must stand before it.
  tavo::core::MemoryPreferenceStore store;
  tavo::core::Stopwatch stopwatch;
  OnnxService service{store, tavo::preferences::PreferencesService::kNodePath, stopwatch, kModels};
  Ort::SessionOptions bareOptions;
  Ort::Env bareEnv{ORT_LOGGING_LEVEL_WARNING, "bench"};  // the process's environment, handed back by the runtime

  // Sessions made with this option use the environment's global thread pools instead of pools of
  // their own. The bareEnv constructor asks for no such pools, so service must stay declared
  // before it.
  Runtime() { bareOptions.DisablePerSessionThreads(); }
};

// Built on the first call, when the path strings above are already initialized, and then shared by
// the benchmarks.
Runtime& runtime() {
  static Runtime instance;
  return instance;
}

struct Input {
  std::vector<float> values;
  std::vector<std::int64_t> shape;
  // Refers to the buffer of values and does not own it, so values must not be resized or freed
  // while the tensor is in use.
  Ort::Value tensor{nullptr};

  explicit Input(std::vector<std::int64_t> dims) : shape(std::move(dims)) {
    // The element count is the product of the dimensions: {1, 4} gives 4 and {1, 256, 256, 3}
    // gives 196608. Each dimension must be positive, because the write below needs at least one
    // element.
    std::int64_t count = 1;
    for (auto dim : shape) count *= dim;
    values.assign(static_cast<std::size_t>(count), 0.5f);
    // One element differs from the rest: index 1 of 4, or 65536 of 196608.
    values[values.size() / 3] = 255.0f;
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    tensor = Ort::Value::CreateTensor<float>(memory, values.data(), values.size(), shape.data(), shape.size());
  }
};

void BM_CreateSession_Interpreter(benchmark::State& state) {
  for (auto _ : state) {
    auto interpreter = runtime().service.createModel<OnnxInterpreter>("assets/multipose_float32.onnx");
    benchmark::DoNotOptimize(interpreter.get());
  }
}
BENCHMARK(BM_CreateSession_Interpreter)->Unit(benchmark::kMillisecond);

void BM_CreateSession_Bare(benchmark::State& state) {
  for (auto _ : state) {
    // The session is destroyed at the end of each iteration, so the time covers its release as
    // well as its creation.
    Ort::Session session(runtime().bareEnv, kPose.c_str(), runtime().bareOptions);
    benchmark::DoNotOptimize(session);
  }
}
BENCHMARK(BM_CreateSession_Bare)->Unit(benchmark::kMillisecond);

void runInterpreter(benchmark::State& state, const std::string& file, std::vector<std::int64_t> shape) {
  // The file is relative to the models folder given to the service, while runBare takes a full
  // path. Session and input are made before the loop, so neither is timed.
  auto interpreter = runtime().service.createModel<OnnxInterpreter>(file);
  Input input(std::move(shape));
  for (auto _ : state) {
    auto outputs = interpreter->run(input.tensor);
    benchmark::DoNotOptimize(outputs.data());
  }
}

void runBare(benchmark::State& state, const std::string& path, std::vector<std::int64_t> shape) {
  Ort::Session session(runtime().bareEnv, path.c_str(), runtime().bareOptions);
  Ort::AllocatorWithDefaultOptions allocator;
  // Owns the name's memory. It must live as long as the raw pointer taken from it for the name
  // arrays below.
  auto inputName = session.GetInputNameAllocated(0, allocator);
  auto outputName = session.GetOutputNameAllocated(0, allocator);
  const char* inputNames[] = {inputName.get()};
  const char* outputNames[] = {outputName.get()};
  Input input(std::move(shape));
  for (auto _ : state) {
    // Passes one input and requests only output 0. The returned values are released inside the
    // iteration, so that cost is measured too.
    auto outputs = session.Run(Ort::RunOptions{nullptr}, inputNames, &input.tensor, 1, outputNames, 1);
    benchmark::DoNotOptimize(outputs.data());
  }
}

void BM_RunOneNode_Interpreter(benchmark::State& state) {
  runInterpreter(state, "variants/one_node.onnx", {1, 4});
}
BENCHMARK(BM_RunOneNode_Interpreter);

void BM_RunOneNode_Bare(benchmark::State& state) {
  runBare(state, kOneNode, {1, 4});
}
BENCHMARK(BM_RunOneNode_Bare);

void BM_RunPose_Interpreter(benchmark::State& state) {
  runInterpreter(state, "assets/multipose_float32.onnx", {1, 256, 256, 3});
}
BENCHMARK(BM_RunPose_Interpreter)->Unit(benchmark::kMicrosecond);

void BM_RunPose_Bare(benchmark::State& state) {
  runBare(state, kPose, {1, 256, 256, 3});
}
BENCHMARK(BM_RunPose_Bare)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
