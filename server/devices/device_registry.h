#pragma once

#include <spdlog/common.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "devices/device_change_listener.h"
#include "devices/device_manager.h"

namespace tavo::devices {

class DevicePersistor;

// The application's one DeviceManager: the devices of the active project by id, a re-entrant lock per device
// registration, and the dependency listeners per watched device id. Its maps have a short guard of their own;
// no device, component or listener is called while it is held.
class DeviceRegistry final : public DeviceManager {
 public:
  DeviceRegistry(DevicePersistor& devicePersistor, DeviceChangeListener& changeListener);

  // DeviceManager
  std::shared_ptr<Device> createDevice() override;
  std::shared_ptr<Device> getDevice(std::int64_t deviceId) const override;
  std::vector<std::shared_ptr<Device>> getDevices() const override;
  std::optional<std::uint64_t> devicesGeneration() const override {
    return devicesGeneration_.load(std::memory_order_acquire);
  }
  void persistDevice(Device& device) override;
  void removeDevice(Device& device) override;
  void removeAllDevices() override;
  void reloadDevicesFromDatabase() override;
  void onPresetDeleted(std::int64_t presetId) override;
  void runWithDeviceLock(std::int64_t deviceId, const std::function<void()>& action) override;
  void runWithDeviceSetLock(const std::function<void()>& action) override;
  void runWithAllDeviceLocks(const std::function<void()>& action) override;
  void onDeviceComponentUpdated(Device& device, Component& component) override;
  void onDeviceComponentUnchanged(Device& device, Component& component) override;
  void onDeviceComponentRemoved(Device& device, Component& component) override;
  void registerComponentDependencyListener(std::int64_t deviceId,
                                           std::shared_ptr<ComponentDependencyListener> listener) override;
  void unregisterComponentDependencyListener(std::int64_t deviceId,
                                             const ComponentDependencyListener& listener) override;
  void shutdown() override;

 private:
  // Re-entrant and non-fair; a new one per registration of a device.
  using DeviceLock = std::recursive_mutex;
  struct Listener {
    const ComponentDependencyListener* identity;
    std::weak_ptr<ComponentDependencyListener> listener;
  };

  void registerDevice(const std::shared_ptr<Device>& device);
  std::vector<std::shared_ptr<Device>> devicesSnapshot() const;
  // Runs `change` on the device under its lock and saves the device afterwards if its document changed.
  void changeAndSaveIfNeeded(Device& device, const std::function<void()>& change);
  void notifyComponentDependencyListeners(std::int64_t deviceId, Component& component);
  void relayComponentChange(const char* what, Device& device, Component& component,
                            spdlog::level::level_enum level = spdlog::level::info);

  DevicePersistor& devicePersistor_;
  DeviceChangeListener& changeListener_;

  // Held by whoever adds or removes a device, around its transaction; re-entrant, as removals nest.
  std::recursive_mutex deviceSetLock_;
  mutable std::mutex mutex_;  // the three maps below, never held while calling out
  std::map<std::int64_t, std::shared_ptr<Device>> devices_;
  std::map<std::int64_t, std::shared_ptr<DeviceLock>> deviceLocks_;
  std::map<std::int64_t, std::vector<Listener>> componentDependencyListeners_;
  std::atomic<std::uint64_t> devicesGeneration_{0};  // moved with mutex_ held, after devices_ changed
};

}  // namespace tavo::devices
