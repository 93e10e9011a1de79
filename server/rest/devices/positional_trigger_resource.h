#pragma once

#include <cstdint>
#include <memory>

#include "geometry/border.h"
#include "rest/devices/base_device_resource.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// The REST resource under /devices/{id}/trigger: learn a border of the trigger area from the camera.
class PositionalTriggerResource final : public BaseDeviceResource,
                                        public std::enable_shared_from_this<PositionalTriggerResource> {
 public:
  explicit PositionalTriggerResource(devices::DeviceManager& deviceManager) : BaseDeviceResource(deviceManager) {}

  void registerRoutes(RestApi& api);

  // Under the device lock; stores the device.
  void learnTriggerAreaLimit(std::int64_t deviceId, geometry::Border border);

 private:
  core::Logger logger_{"tavo.rest.devices.PositionalTriggerResource"};
};

}  // namespace tavo::rest
