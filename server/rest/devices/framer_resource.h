#pragma once

#include <cstdint>
#include <memory>

#include "rest/devices/base_device_resource.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// The REST resource under /devices/{id}/framer: steer a framer's crop by hand, once towards the tracked target
// or to a picked point. Both take effect at the framer's next update.
class FramerResource final : public BaseDeviceResource, public std::enable_shared_from_this<FramerResource> {
 public:
  explicit FramerResource(devices::DeviceManager& deviceManager) : BaseDeviceResource(deviceManager) {}

  void registerRoutes(RestApi& api);

  void adjust(std::int64_t deviceId);
  // x and y are fractions of the picture; outside 0..1 they are refused before the device is looked up.
  void setFramePosition(std::int64_t deviceId, double x, double y);

 private:
  core::Logger logger_{"tavo.rest.devices.FramerResource"};
};

}  // namespace tavo::rest
