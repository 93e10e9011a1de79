#pragma once

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavo::detection::onnx {

// The process's runtime environment, shared by the inference service and every session made in it; the last
// owner releases it. Sessions may use its global thread pools only when it was created with them.
class OnnxEnvironment {
 public:
  OnnxEnvironment(Ort::Env env, bool globalThreadPools) : env_(std::move(env)), globalThreadPools_(globalThreadPools) {}

  Ort::Env& env() { return env_; }
  bool hasGlobalThreadPools() const { return globalThreadPools_; }

 private:
  Ort::Env env_;
  bool globalThreadPools_;
};

struct ThreadingSettings {
  std::int32_t interOpThreads = 0;
  std::int32_t intraOpThreads = 0;
  bool allowSpinning = true;
};

// The runtime calls that depend on what the machine offers: the provider list, the environment and adding
// execution providers to session options. The inference service goes through it so tests can script a machine
// with a GPU; sessions and runs use the runtime directly. Errors are the runtime's Ort::Exception.
class OrtRuntime {
 public:
  virtual ~OrtRuntime() = default;

  // The runtime identifiers of the providers this build offers ("CPUExecutionProvider", ...).
  virtual std::vector<std::string> availableProviders() = 0;
  // A new environment with global thread pools. Fails when the runtime refuses the settings, and when the
  // process holds an environment already: the runtime would hand that one back with its old pools.
  virtual std::shared_ptr<OnnxEnvironment> createEnvironment(const ThreadingSettings& threading) = 0;
  // The environment the process holds, or else a new one without global pools.
  virtual std::shared_ptr<OnnxEnvironment> sharedEnvironment() = 0;

  virtual void appendCpu(Ort::SessionOptions& options, bool useArena) = 0;
  virtual void appendCuda(Ort::SessionOptions& options, int deviceId) = 0;
  virtual void appendTensorRt(Ort::SessionOptions& options, int deviceId) = 0;
  virtual void appendCoreMl(Ort::SessionOptions& options) = 0;
};

// OrtRuntime over the loaded ONNX Runtime library.
class OrtApiRuntime : public OrtRuntime {
 public:
  static constexpr const char* kLogIdentifier = "scenovax";

  // OrtRuntime
  std::vector<std::string> availableProviders() override;
  std::shared_ptr<OnnxEnvironment> createEnvironment(const ThreadingSettings& threading) override;
  std::shared_ptr<OnnxEnvironment> sharedEnvironment() override;
  void appendCpu(Ort::SessionOptions& options, bool useArena) override;
  void appendCuda(Ort::SessionOptions& options, int deviceId) override;
  void appendTensorRt(Ort::SessionOptions& options, int deviceId) override;
  void appendCoreMl(Ort::SessionOptions& options) override;
};

}  // namespace tavo::detection::onnx
