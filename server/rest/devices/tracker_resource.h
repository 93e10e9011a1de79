#pragma once

#include <cstdint>
#include <memory>

#include "analytics/usage_analytics.h"
#include "devices/gui_update_service.h"
#include "geometry/border.h"
#include "rest/devices/base_device_resource.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// The REST resource under /devices/{id}/tracker: learn the target person's face, learn a border of the
// detection limits, choose or clear the tracked target.
class TrackerResource final : public BaseDeviceResource, public std::enable_shared_from_this<TrackerResource> {
 public:
  TrackerResource(devices::DeviceManager& deviceManager, devices::GUIUpdateService& guiUpdates,
                  analytics::UsageAnalytics& analytics)
      : BaseDeviceResource(deviceManager), guiUpdates_(guiUpdates), analytics_(analytics) {}

  void registerRoutes(RestApi& api);

  // Refuses unless the video input and the person tracker are enabled (the input is asked first). Until the
  // tracker can learn faces, every learning ends as one without a person to learn.
  http::Response triggerLearnFace(std::int64_t deviceId);
  // Under the device lock; stores the device.
  void learnBorderLimit(std::int64_t deviceId, geometry::Border border);
  // -1 clears the target.
  void setTarget(std::int64_t deviceId, std::int32_t targetId);

 private:
  devices::GUIUpdateService& guiUpdates_;
  analytics::UsageAnalytics& analytics_;
  core::Logger logger_{"tavo.rest.devices.TrackerResource"};
};

}  // namespace tavo::rest
