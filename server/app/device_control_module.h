#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/devices_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/panorama_module.h"
#include "app/project_module.h"
#include "rest/devices/controller_resource.h"
#include "rest/devices/director_resource.h"
#include "rest/devices/framer_resource.h"
#include "rest/devices/positional_trigger_resource.h"
#include "rest/devices/tracker_resource.h"

namespace tavo::app {

// The endpoints with which the operator drives a device's camera, director, tracker, trigger and framer by hand;
// manual camera moves wait while a panorama sweep of the device runs.
class DeviceControlModule final : public Module {
 public:
  DeviceControlModule(CoreModule& core, LiveModule& live, ProjectModule& project, DevicesModule& devices,
                      PanoramaModule& panorama)
      : core_(core), live_(live), project_(project), devices_(devices), panorama_(panorama) {}

  // Module
  void registerRoutes(rest::RestApi& api) override;
  void close() override;

 private:
  CoreModule& core_;
  LiveModule& live_;
  ProjectModule& project_;
  DevicesModule& devices_;
  PanoramaModule& panorama_;
  std::shared_ptr<rest::ControllerResource> controllerResource_;
  std::shared_ptr<rest::DirectorResource> directorResource_;
  std::shared_ptr<rest::TrackerResource> trackerResource_;
  std::shared_ptr<rest::PositionalTriggerResource> triggerResource_;
  std::shared_ptr<rest::FramerResource> framerResource_;
};

}  // namespace tavo::app
