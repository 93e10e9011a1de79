#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/module.h"
#include "core/configuration.h"
#include "detection/audio/multispeaker/audio_level_filter.h"
#include "detection/onnx/onnx_service.h"
#include "rest/config/onnx/onnx_config_resource.h"

namespace tavo::app {

// Neural-network detection: the inference runtime, set up at start with its crash guard (it loads no model),
// its configuration endpoints, and the one dominant-speaker choice among the devices' microphones.
class DetectionModule final : public Module {
 public:
  DetectionModule(const core::Configuration& configuration, CoreModule& core)
      : onnx(core.preferenceStore, preferences::PreferencesService::kNodePath, core.stopwatch,
             detection::onnx::OnnxService::assetsDirectoryOf(configuration)),
        audioLevelFilter(core.stopwatch),
        core_(core) {
    onnx.reportMissingModels();
  }

  // Module
  void registerRoutes(rest::RestApi& api) override {
    onnxConfigResource_ = std::make_unique<rest::OnnxConfigResource>(onnx, core_.cudaInformation);
    onnxConfigResource_->registerRoutes(api);
  }
  void close() override {
    onnxConfigResource_.reset();
    onnx.destroy();
  }

  detection::onnx::OnnxService onnx;
  detection::audio::multispeaker::AudioLevelFilter audioLevelFilter;

 private:
  CoreModule& core_;
  std::unique_ptr<rest::OnnxConfigResource> onnxConfigResource_;
};

}  // namespace tavo::app
