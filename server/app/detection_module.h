#pragma once

#include "app/core_module.h"
#include "app/module.h"
#include "core/configuration.h"
#include "detection/onnx/onnx_service.h"

namespace tavo::app {

// Neural-network detection: the inference runtime, set up at start with its crash guard; it loads no model.
class DetectionModule final : public Module {
 public:
  DetectionModule(const core::Configuration& configuration, CoreModule& core)
      : onnx(core.preferenceStore, preferences::PreferencesService::kNodePath, core.stopwatch,
             detection::onnx::OnnxService::assetsDirectoryOf(configuration)) {}

  // Module
  void close() override { onnx.destroy(); }

  detection::onnx::OnnxService onnx;
};

}  // namespace tavo::app
