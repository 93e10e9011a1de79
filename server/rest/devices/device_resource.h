#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "analytics/usage_analytics.h"
#include "devices/component_factory.h"
#include "devices/device_store.h"
#include "rest/devices/base_device_resource.h"
#include "rest/devices/device_dto.h"
#include "rest/rest_api.h"
#include "startup/recovery_service.h"

namespace tavo::rest {

// The REST resource under /devices with which the browser creates, lists, renames and removes the active
// project's devices and adds, configures, enables, disables, resets and removes their components. It works
// only through the device registry, holds no state, and leaves change notifications to the registry.
//
// Every change of a device runs under that device's lock, and stored changes in a database transaction taken
// inside the lock, so that every path that both locks a device and writes takes the two in the same order.
class DeviceResource final : public BaseDeviceResource, public std::enable_shared_from_this<DeviceResource> {
 public:
  // `transactions` is the store whose transactions the transactional operations run in.
  DeviceResource(devices::DeviceManager& deviceManager, devices::ComponentFactory& componentFactory,
                 devices::DeviceStore& transactions, core::RecoveryService& recovery,
                 analytics::UsageAnalytics& analytics);

  // Registers every operation below under /devices; the routes share ownership of the resource, so it must be
  // held by a shared_ptr.
  void registerRoutes(RestApi& api);

  std::vector<DeviceDto> listDevices() const;
  DeviceDto addDevice();
  DeviceDto getDevice(std::int64_t deviceId) const;
  // None is a missing body: refused.
  DeviceDto updateDevice(std::int64_t deviceId, const std::optional<UpdateDeviceRequest>& request);
  // The removed device as it was when it went.
  DeviceDto removeDevice(std::int64_t deviceId);
  // None (a missing body) or an empty list is refused, and so is a null element.
  DeviceDto addDeviceComponents(std::int64_t deviceId,
                                const std::optional<std::vector<std::optional<devices::ComponentId>>>& componentIds);
  DeviceDto deleteDeviceComponent(std::int64_t deviceId, devices::ComponentId componentId);
  void enableDeviceComponent(std::int64_t deviceId, devices::ComponentId componentId);
  void disableDeviceComponent(std::int64_t deviceId, devices::ComponentId componentId);
  void resetDeviceComponent(std::int64_t deviceId, devices::ComponentId componentId);

 private:
  void setDeviceComponentEnabled(std::int64_t deviceId, devices::ComponentId componentId, bool enabled);
  // Under the device's lock, in one transaction begun inside it.
  DeviceDto lockedTransaction(std::int64_t deviceId, const std::function<DeviceDto()>& work);
  // Runs the change; when it fails, the device (none: nothing to undo) gets back what it held before.
  template <typename Change>
  auto undoneOnFailure(std::shared_ptr<devices::Device> device, Change&& change);
  std::size_t deviceCount() const { return deviceManager().getDevices().size(); }

  devices::ComponentFactory& componentFactory_;
  devices::DeviceStore& transactions_;
  core::RecoveryService& recovery_;
  analytics::UsageAnalytics& analytics_;
  core::Logger logger_{"tavo.rest.devices"};
};

}  // namespace tavo::rest
