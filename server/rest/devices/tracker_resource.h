#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "analytics/usage_analytics.h"
#include "geometry/border.h"
#include "live/gui_update_service.h"
#include "rest/devices/base_device_resource.h"
#include "rest/rest_api.h"
#include "runtime/executor.h"

namespace tavo::rest {

// The REST resource under /devices/{id}/tracker: learn the target person's face, learn a border of the
// detection limits, choose or clear the tracked target.
class TrackerResource final : public BaseDeviceResource, public std::enable_shared_from_this<TrackerResource> {
 public:
  // A learning that has not ended after this long is given up and answered as one without a person to learn.
  static constexpr std::chrono::seconds kLearnTimeout{30};

  // `learning` runs the embedding and storing of learned faces; `timer` pushes the notification after one.
  TrackerResource(devices::DeviceManager& deviceManager, live::GUIUpdateService& guiUpdates,
                  analytics::UsageAnalytics& analytics, runtime::Executor& learning, runtime::ScheduledExecutor& timer,
                  std::chrono::nanoseconds learnTimeout = kLearnTimeout)
      : BaseDeviceResource(deviceManager),
        guiUpdates_(guiUpdates),
        analytics_(analytics),
        learning_(learning),
        timer_(timer),
        learnTimeout_(learnTimeout) {}

  void registerRoutes(RestApi& api);

  // Refuses unless the video input and the person tracker are enabled (the input is asked first); then waits
  // for the tracker to learn its target's face and answers the stored identity. A failed, replaced or timed-out
  // learning answers 400 "No person to learn"; the timed-out one is cancelled, so it stores nothing. No database
  // transaction is held while waiting: the learning stores in a short one of its own.
  http::Response triggerLearnFace(std::int64_t deviceId);
  // Under the device lock; stores the device.
  void learnBorderLimit(std::int64_t deviceId, geometry::Border border);
  // -1 clears the target.
  void setTarget(std::int64_t deviceId, std::int32_t targetId);

 private:
  live::GUIUpdateService& guiUpdates_;
  analytics::UsageAnalytics& analytics_;
  runtime::Executor& learning_;
  runtime::ScheduledExecutor& timer_;
  const std::chrono::nanoseconds learnTimeout_;
  core::Logger logger_{"tavo.rest.devices.TrackerResource"};
};

}  // namespace tavo::rest
