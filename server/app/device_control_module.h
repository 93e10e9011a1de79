#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/devices_module.h"
#include "app/live_module.h"
#include "app/module.h"
#include "app/project_module.h"
#include "panorama/panorama_capture_service.h"
#include "rest/devices/controller_resource.h"
#include "rest/devices/director_resource.h"
#include "rest/devices/framer_resource.h"
#include "rest/devices/positional_trigger_resource.h"
#include "rest/devices/tracker_resource.h"

namespace tavo::app {

// The endpoints with which the operator drives a device's camera, director, tracker, trigger and framer by hand.
// Until panorama capture exists, no device ever has a sweep running.
class DeviceControlModule final : public Module {
 public:
  DeviceControlModule(CoreModule& core, LiveModule& live, ProjectModule& project, DevicesModule& devices)
      : core_(core), live_(live), project_(project), devices_(devices) {}

  // Module
  void registerRoutes(rest::RestApi& api) override;
  void close() override;

  panorama::IdlePanoramaCaptureService panorama;

 private:
  CoreModule& core_;
  LiveModule& live_;
  ProjectModule& project_;
  DevicesModule& devices_;
  std::shared_ptr<rest::ControllerResource> controllerResource_;
  std::shared_ptr<rest::DirectorResource> directorResource_;
  std::shared_ptr<rest::TrackerResource> trackerResource_;
  std::shared_ptr<rest::PositionalTriggerResource> triggerResource_;
  std::shared_ptr<rest::FramerResource> framerResource_;
};

}  // namespace tavo::app
