#pragma once

#include <chrono>
#include <memory>

#include "app/core_module.h"
#include "app/module.h"
#include "app/ptz_module.h"
#include "app/video_input_module.h"
#include "calibration/calibration_service.h"
#include "core/configuration.h"
#include "rest/ptz/calibration/calibration_resource.h"

namespace tavo::app {

// Speed calibration of PTZ cameras: the job service over the shared VISCA socket and the NDI runtime, its
// saved curves in the user-data folder (the working folder unless configured), and /api/ptz/calibration.
// In the test launch mode no curve is read or written.
class CalibrationModule final : public Module {
 public:
  CalibrationModule(const core::Configuration& configuration, CoreModule& core, PtzModule& ptz,
                    VideoInputModule& videoInputs);

  // Module
  void registerRoutes(rest::RestApi& api) override {
    resource_ = std::make_shared<rest::CalibrationResource>(service);
    resource_->registerRoutes(api);
  }
  void close() override { service.onShutdown(); }

  calibration::CalibrationService service;

 private:
  std::shared_ptr<rest::CalibrationResource> resource_;
};

}  // namespace tavo::app
