#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "devices/component.h"
#include "devices/component_listeners.h"

namespace tavo::devices {

class Device;

// The registry of the active project's devices: creates, saves, removes and reloads them, owns one lock per
// device and relays component changes to the browser and to dependency listeners. REST device resources run
// every device mutation inside withDeviceLock; devices report their component changes here.
class DeviceManager {
 public:
  virtual ~DeviceManager() = default;

  // Creates a device in the active project and registers it.
  virtual std::shared_ptr<Device> createDevice() = 0;
  // Lookup only: no lock, none when absent.
  virtual std::shared_ptr<Device> getDevice(std::int64_t deviceId) const = 0;
  // A count that moves whenever a device is registered or unregistered: while it stands, a device found before
  // is still the one registered under its id, so a caller that keeps it may skip getDevice(). None: the manager
  // keeps no such count, and callers look up every time.
  virtual std::optional<std::uint64_t> devicesGeneration() const { return std::nullopt; }
  // The registered devices at the time of the call, in no defined order.
  virtual std::vector<std::shared_ptr<Device>> getDevices() const = 0;
  // Saves a registered device (the very object) and announces its components.
  virtual void persistDevice(Device& device) = 0;
  // Deletes, closes and unregisters the device; the others drop references to it and to orphaned presets.
  virtual void removeDevice(Device& device) = 0;
  virtual void removeAllDevices() = 0;
  // Replaces the registered devices by those stored for the active project.
  virtual void reloadDevicesFromDatabase() = 0;
  virtual void onPresetDeleted(std::int64_t presetId) = 0;

  // Runs the action under the device's re-entrant lock, or without a lock when no such device is registered.
  // The action looks the device up itself.
  virtual void runWithDeviceLock(std::int64_t deviceId, const std::function<void()>& action) = 0;

  // Runs the action while no other caller adds or removes a device; whoever adds or removes one runs in here.
  // Every operation takes its locks in one order: this one, then device locks by ascending id, then the
  // database's writer. A device lock is taken under the writer only when this thread holds it already.
  virtual void runWithDeviceSetLock(const std::function<void()>& action) = 0;
  // runWithDeviceSetLock and every registered device's lock besides, so the action may touch any device.
  virtual void runWithAllDeviceLocks(const std::function<void()>& action) = 0;

  // withDeviceLock for actions with or without a result; the value or error reaches the caller unchanged.
  template <typename Action>
  auto withDeviceLock(std::int64_t deviceId, Action&& action) {
    using Result = std::remove_cvref_t<std::invoke_result_t<Action&>>;
    if constexpr (std::is_void_v<Result>) {
      runWithDeviceLock(deviceId, std::function<void()>([&action] { action(); }));
    } else {
      std::optional<Result> result;
      runWithDeviceLock(deviceId, std::function<void()>([&action, &result] { result.emplace(action()); }));
      return std::move(*result);
    }
  }

  virtual void onDeviceComponentUpdated(Device& device, Component& component) = 0;
  // A component announced the same feedback again (a source retried and failing as before): an update all the
  // same, which the registry logs more quietly.
  virtual void onDeviceComponentUnchanged(Device& device, Component& component) {
    onDeviceComponentUpdated(device, component);
  }
  virtual void onDeviceComponentRemoved(Device& device, Component& component) = 0;

  // The registry keeps a weak reference: a listener that is gone is skipped. Registering twice has no effect.
  virtual void registerComponentDependencyListener(std::int64_t deviceId,
                                                   std::shared_ptr<ComponentDependencyListener> listener) = 0;
  virtual void unregisterComponentDependencyListener(std::int64_t deviceId,
                                                     const ComponentDependencyListener& listener) = 0;

  // Closes every device when the server stops: no locks, no saving, no notifications.
  virtual void shutdown() = 0;
};

}  // namespace tavo::devices
