#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "analytics/usage_analytics.h"
#include "devices/director_component.h"
#include "geometry/border.h"
#include "rest/devices/base_device_resource.h"
#include "rest/rest_api.h"

namespace tavo::rest {

// The REST resource under /devices/{id}/director: leave adaptive shot size or steady mode, start and stop
// automatic moves, move to a preset near the active one, and learn a border limit from the camera's position.
class DirectorResource final : public BaseDeviceResource, public std::enable_shared_from_this<DirectorResource> {
 public:
  // The presets of the active project (none without one).
  using PresetSource = std::function<std::vector<devices::DirectorPreset>()>;

  DirectorResource(devices::DeviceManager& deviceManager, PresetSource presets, analytics::UsageAnalytics& analytics)
      : BaseDeviceResource(deviceManager), presets_(std::move(presets)), analytics_(analytics) {}

  void registerRoutes(RestApi& api);

  void exitAdaptiveShotSizeMode(std::int64_t deviceId);
  void exitSteadyMode(std::int64_t deviceId);
  void triggerAutoMove(std::int64_t deviceId);
  void stopAutoMove(std::int64_t deviceId);
  devices::PresetMoveResponse triggerPresetMove(std::int64_t deviceId);
  // Under the device lock; works on a disabled director too. Stores the device.
  void learnBorderLimit(std::int64_t deviceId, geometry::Border border);

 private:
  // The device's tracking director, refused with "Director is not enabled" unless it is enabled.
  std::shared_ptr<devices::TrackingDirectorComponent> requireEnabledTrackingDirector(std::int64_t deviceId) const;

  PresetSource presets_;
  analytics::UsageAnalytics& analytics_;
  core::Logger logger_{"tavo.rest.devices.DirectorResource"};
};

}  // namespace tavo::rest
