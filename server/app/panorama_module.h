#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/devices_module.h"
#include "app/module.h"
#include "app/project_module.h"
#include "core/configuration.h"
#include "panorama/capture/open_cv_grid_panorama_compositor.h"
#include "panorama/capture/panorama_job_service.h"
#include "panorama/storage/panorama_storage_service.h"
#include "rest/devices/panorama_resource.h"

namespace tavo::app {

// Panorama capture: the job service that sweeps cameras, the image store and the panorama endpoints. Manual
// camera control and presets ask the service whether a device is busy with a sweep.
class PanoramaModule final : public Module {
 public:
  PanoramaModule(const core::Configuration& configuration, CoreModule& core, ProjectModule& project,
                 DevicesModule& devices)
      : waits(core.stopwatch),
        storage(configuration.find("tavosuite.user-dir").value_or(".")),
        captureService(waits, storage, std::make_shared<panorama::OpenCvGridPanoramaCompositor>(registrationPrimitives)),
        project_(project),
        devices_(devices) {}

  // Module
  void registerRoutes(rest::RestApi& api) override {
    resource_ = std::make_shared<rest::PanoramaResource>(
        devices_.deviceRegistry, captureService,
        [&activeProject = project_.activeProject] { return activeProject.getActiveProjectId(); });
    resource_->registerRoutes(api);
  }
  // Cancels every job, then interrupts and joins the workers while the devices still run.
  void close() override {
    captureService.close();
    resource_.reset();
  }

  panorama::PanoramaWaits waits;
  panorama::PanoramaStorageService storage;
  // The one ORB detector and matcher; its lock lets one residual registration run at a time.
  std::shared_ptr<panorama::PanoramaRegistrationPrimitives> registrationPrimitives =
      std::make_shared<panorama::PanoramaRegistrationPrimitives>();
  panorama::PanoramaJobService captureService;

 private:
  ProjectModule& project_;
  DevicesModule& devices_;
  std::shared_ptr<rest::PanoramaResource> resource_;
};

}  // namespace tavo::app
