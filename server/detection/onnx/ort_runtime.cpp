/*
 * Makes the calls into ONNX Runtime that depend on the machine: listing providers, obtaining the
 * process's environment and adding execution providers to session options. createEnvironment and
 * sharedEnvironment meet in one mutex-guarded record, so each sees what the other made: the first
 * refuses to run beside a living environment, the second reuses it.
 */
#include "detection/onnx/ort_runtime.h"

#include <cpu_provider_factory.h>

#include <mutex>

#include "core/mutex.h"

namespace tavo::detection::onnx {
namespace {

// The runtime keeps one environment per process and silently returns it to every later request, whatever
// threading options come with it; remembering the one made here lets a second request see that.
struct ProcessEnvironment {
  core::Mutex mutex;
  // Weak, so this record does not keep the environment alive: once the last owner lets go,
  // createEnvironment may run again with other thread counts.
  std::weak_ptr<OnnxEnvironment> current TAVO_GUARDED_BY(mutex);
};

ProcessEnvironment& processEnvironment() {
  static ProcessEnvironment instance;
  return instance;
}

}  // namespace

std::vector<std::string> OrtApiRuntime::availableProviders() {
  return Ort::GetAvailableProviders();
}

std::shared_ptr<OnnxEnvironment> OrtApiRuntime::createEnvironment(const ThreadingSettings& threading) {
  auto& process = processEnvironment();
  core::MutexLock lock(process.mutex);
  // An environment made by sharedEnvironment counts too, so thread settings can only take effect
  // before anything else holds an environment.
  if (!process.current.expired()) {
    throw Ort::Exception("An ONNX environment exists already in this process", ORT_FAIL);
  }
  Ort::ThreadingOptions options;
  options.SetGlobalInterOpNumThreads(threading.interOpThreads);
  options.SetGlobalIntraOpNumThreads(threading.intraOpThreads);
  options.SetGlobalSpinControl(threading.allowSpinning ? 1 : 0);
  auto environment = std::make_shared<OnnxEnvironment>(
      Ort::Env(static_cast<const OrtThreadingOptions*>(options), ORT_LOGGING_LEVEL_WARNING, kLogIdentifier), true);
  process.current = environment;
  return environment;
}

std::shared_ptr<OnnxEnvironment> OrtApiRuntime::sharedEnvironment() {
  auto& process = processEnvironment();
  core::MutexLock lock(process.mutex);
  // Locking the weak pointer tests and takes ownership in one step, so the environment cannot be
  // released in between.
  if (auto existing = process.current.lock()) return existing;
  auto environment = std::make_shared<OnnxEnvironment>(Ort::Env(ORT_LOGGING_LEVEL_WARNING, kLogIdentifier), false);
  process.current = environment;
  return environment;
}

void OrtApiRuntime::appendCpu(Ort::SessionOptions& options, bool useArena) {
  // The C function reports failure as a returned status; ThrowOnError turns it into the
  // Ort::Exception callers expect.
  Ort::ThrowOnError(OrtSessionOptionsAppendExecutionProvider_CPU(options, useArena ? 1 : 0));
}

void OrtApiRuntime::appendCuda(Ort::SessionOptions& options, int deviceId) {
  OrtCUDAProviderOptions cuda{};
  cuda.device_id = deviceId;
  options.AppendExecutionProvider_CUDA(cuda);
}

void OrtApiRuntime::appendTensorRt(Ort::SessionOptions& options, int deviceId) {
  OrtTensorRTProviderOptions tensorRt{};
  tensorRt.device_id = deviceId;
  options.AppendExecutionProvider_TensorRT(tensorRt);
}

void OrtApiRuntime::appendCoreMl(Ort::SessionOptions& options) {
  options.AppendExecutionProvider("CoreML", {});
}

}  // namespace tavo::detection::onnx
