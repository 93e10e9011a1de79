/*
 * Keeps the crash flag and the CUDA ban in a preference node. The mutex joins the count of open
 * guarded steps to the stored flag, so both change together.
 */
#include "detection/onnx/onnx_preferences.h"

#include "core/logging.h"
#include "core/preference_values.h"

namespace tavo::detection::onnx {

bool ONNXPreferencesImpl::hasOnnxCrashed() const {
  core::MutexLock lock(mutex_);
  return core::getBoolean(node_, kFirstRunKey, false);
}

void ONNXPreferencesImpl::setOnnxCrashed(bool crashed) {
  core::MutexLock lock(mutex_);
  if (crashed) {
    // The write comes before the increment: if it throws, the step is not counted, which matters
    // because a scope whose constructor failed never runs its destructor.
    if (openSteps_ == 0) core::putBoolean(node_, kFirstRunKey, true);
    ++openSteps_;
    return;
  }
  if (openSteps_ > 0) --openSteps_;
  if (openSteps_ == 0) core::putBoolean(node_, kFirstRunKey, false);
}

bool ONNXPreferencesImpl::isCudaSafe() const {
  return core::getBoolean(node_, kCudaSupportedKey, true);
}

void ONNXPreferencesImpl::setCudaSafe(bool safe) {
  core::putBoolean(node_, kCudaSupportedKey, safe);
}

CrashGuardScope::~CrashGuardScope() {
  try {
    preferences_.setOnnxCrashed(false);
  } catch (const std::exception& error) {
    // A store that cannot take the value must not turn a finished step into a failure.
    core::Logger("tavo.detection").error("Could not clear the ONNX crash guard: %s", error.what());
  }
}

}  // namespace tavo::detection::onnx
