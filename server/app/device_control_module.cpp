#include "app/device_control_module.h"

#include "presets/director_presets.h"

namespace tavo::app {

void DeviceControlModule::registerRoutes(rest::RestApi& api) {
  auto& registry = devices_.deviceRegistry;
  controllerResource_ = std::make_shared<rest::ControllerResource>(registry, panorama_.captureService, core_.scheduler);
  controllerResource_->registerRoutes(api);
  auto presets = [&activeProject = project_.activeProject] {
    auto project = activeProject.getActiveProject(false, true);
    return project ? presets::directorPresetsOf(project->getPresets()) : std::vector<devices::DirectorPreset>{};
  };
  directorResource_ = std::make_shared<rest::DirectorResource>(registry, presets, core_.usageAnalytics);
  directorResource_->registerRoutes(api);
  trackerResource_ = std::make_shared<rest::TrackerResource>(registry, live_.guiUpdates, core_.usageAnalytics,
                                                             core_.generalPool, core_.scheduler);
  trackerResource_->registerRoutes(api);
  triggerResource_ = std::make_shared<rest::PositionalTriggerResource>(registry);
  triggerResource_->registerRoutes(api);
  framerResource_ = std::make_shared<rest::FramerResource>(registry);
  framerResource_->registerRoutes(api);
}

void DeviceControlModule::close() {
  controllerResource_.reset();
  directorResource_.reset();
  trackerResource_.reset();
  triggerResource_.reset();
  framerResource_.reset();
}

}  // namespace tavo::app
