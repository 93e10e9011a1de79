#pragma once

// One inference service over the generated test models for a whole benchmark run.

#include <string>

#include "core/memory_preference_store.h"
#include "core/stopwatch.h"
#include "detection/onnx/onnx_service.h"
#include "preferences/preferences_service.h"

namespace tavo::bench {

struct TestModelRuntime {
  core::MemoryPreferenceStore store;
  core::Stopwatch stopwatch;
  detection::onnx::OnnxService service{store, preferences::PreferencesService::kNodePath, stopwatch,
                                       std::string(TAVO_TEST_MODELS_DIR) + "/assets"};
};

inline TestModelRuntime& runtime() {
  static TestModelRuntime instance;
  return instance;
}

}  // namespace tavo::bench
