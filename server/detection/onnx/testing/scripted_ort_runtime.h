#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "detection/onnx/ort_runtime.h"

namespace tavo::detection::onnx::testing {

// The real runtime with a scripted machine in front: which providers it lists and whether CUDA and CoreML can
// be added. Adding a provider the script accepts changes nothing in the session options, so sessions still run
// on the CPU. Records every provider call in order ("cpu+arena", "cuda:0", "tensorrt:0", "coreml").
class ScriptedOrtRuntime : public OrtApiRuntime {
 public:
  std::vector<std::string> providers = {"CPUExecutionProvider"};
  bool cudaWorks = false;
  bool coreMlWorks = false;
  bool cpuWorks = true;

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // OrtRuntime
  std::vector<std::string> availableProviders() override { return providers; }
  void appendCpu(Ort::SessionOptions& options, bool useArena) override {
    record(useArena ? "cpu+arena" : "cpu");
    if (!cpuWorks) throw Ort::Exception("the CPU provider was refused", ORT_FAIL);
    OrtApiRuntime::appendCpu(options, useArena);
  }
  void appendCuda(Ort::SessionOptions&, int deviceId) override {
    record("cuda:" + std::to_string(deviceId));
    if (!cudaWorks) throw Ort::Exception("no CUDA library on this machine", ORT_FAIL);
  }
  void appendTensorRt(Ort::SessionOptions&, int deviceId) override {
    record("tensorrt:" + std::to_string(deviceId));
    throw Ort::Exception("no TensorRT library on this machine", ORT_FAIL);
  }
  void appendCoreMl(Ort::SessionOptions&) override {
    record("coreml");
    if (!coreMlWorks) throw Ort::Exception("CoreML is not available", ORT_INVALID_ARGUMENT);
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace tavo::detection::onnx::testing
