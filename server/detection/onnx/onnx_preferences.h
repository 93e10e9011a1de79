#pragma once

#include <mutex>
#include <string_view>

#include "core/mutex.h"
#include "core/preference_store.h"

namespace tavo::detection::onnx {

// The crash guard and the CUDA ban, kept where a crash of the whole process cannot lose them. The inference
// service, every model session and the usage analytics read it; any thread may call.
class ONNXPreferences {
 public:
  virtual ~ONNXPreferences() = default;

  // A guarded native step is in progress ("first_run"; false when absent).
  virtual bool hasOnnxCrashed() const = 0;
  virtual void setOnnxCrashed(bool crashed) = 0;
  // CUDA may be chosen automatically ("cuda_supported"; true when absent). False is the CUDA ban.
  virtual bool isCudaSafe() const = 0;
  virtual void setCudaSafe(bool safe) = 0;
};

// ONNXPreferences over one node of the per-user store. Guarded steps may overlap (two sessions being created,
// two first runs), so the flag counts them: "true" is stored when the first one begins and "false" only when the
// last one has ended. Clearing with none open stores "false" at once, which is how a crash found at start-up is
// cleared.
class ONNXPreferencesImpl final : public ONNXPreferences {
 public:
  static constexpr std::string_view kNodePath = "/de/velmora/scenovax/detection/preferences";
  static constexpr std::string_view kFirstRunKey = "first_run";
  static constexpr std::string_view kCudaSupportedKey = "cuda_supported";

  explicit ONNXPreferencesImpl(core::PreferenceNode& node) : node_(node) {}

  // ONNXPreferences
  bool hasOnnxCrashed() const override;
  void setOnnxCrashed(bool crashed) override;
  bool isCudaSafe() const override;
  void setCudaSafe(bool safe) override;

 private:
  core::PreferenceNode& node_;
  mutable core::Mutex mutex_;
  int openSteps_ TAVO_GUARDED_BY(mutex_) = 0;
};

// Brackets one native step that may take the process down: the flag is set while the scope lives.
class CrashGuardScope {
 public:
  explicit CrashGuardScope(ONNXPreferences& preferences) : preferences_(preferences) {
    preferences_.setOnnxCrashed(true);
  }
  ~CrashGuardScope();
  CrashGuardScope(const CrashGuardScope&) = delete;
  CrashGuardScope& operator=(const CrashGuardScope&) = delete;

 private:
  ONNXPreferences& preferences_;
};

}  // namespace tavo::detection::onnx
