/*
 * Keeps the live devices by id with a lock for each, and runs the operations that add, change and
 * remove them: the persistor does the database work, the maps follow, and the change listener
 * hears of it afterwards. The guard on the maps is held just long enough to copy or edit entries,
 * so devices, listeners and actions may call back into the registry. Creating, removing and
 * reloading do not take the set lock themselves; callers wrap them in runWithDeviceSetLock or
 * runWithAllDeviceLocks.
 */
#include "devices/device_registry.h"

#include <stdexcept>

#include "core/heap_release.h"
#include "core/logging.h"
#include "devices/device.h"
#include "devices/device_persistor.h"
#include "devices/devices_logger.h"

namespace tavo::devices {

DeviceRegistry::DeviceRegistry(DevicePersistor& devicePersistor, DeviceChangeListener& changeListener)
    : devicePersistor_(devicePersistor), changeListener_(changeListener) {}

// Registering an id again replaces both its device and its lock. A thread that still holds the old
// lock does not exclude holders of the new one.
void DeviceRegistry::registerDevice(const std::shared_ptr<Device>& device) {
  std::lock_guard lock(mutex_);
  devices_[device->getId()] = device;
  deviceLocks_[device->getId()] = std::make_shared<DeviceLock>();
  // Moves after the maps have changed and before the guard is released, so a caller that sees the
  // new count and then calls getDevice() finds the new entry.
  devicesGeneration_.fetch_add(1, std::memory_order_release);
}

// Copies the shared pointers, so callers can work on the devices without the guard, and a device
// unregistered meanwhile stays alive until they are done.
std::vector<std::shared_ptr<Device>> DeviceRegistry::devicesSnapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Device>> devices;
  devices.reserve(devices_.size());
  for (const auto& [id, device] : devices_) devices.push_back(device);
  return devices;
}

std::shared_ptr<Device> DeviceRegistry::createDevice() {
  // The row comes first: if the persistor throws, nothing is registered or announced.
  auto device = devicePersistor_.createDevice(*this);
  registerDevice(device);
  changeListener_.devicesChanged();
  devicesLogger().info("Created new device: %s", device->toString().c_str());
  return device;
}

std::shared_ptr<Device> DeviceRegistry::getDevice(std::int64_t deviceId) const {
  std::lock_guard lock(mutex_);
  auto found = devices_.find(deviceId);
  return found == devices_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Device>> DeviceRegistry::getDevices() const {
  return devicesSnapshot();
}

void DeviceRegistry::persistDevice(Device& device) {
  // Compares the object and not just the id. After a reload, an old object with id 5 is refused
  // although a device 5 is registered; otherwise its outdated settings would overwrite the row.
  if (getDevice(device.getId()).get() != &device) {
    throw std::invalid_argument("This device is not managed by this manager");
  }
  devicePersistor_.saveDevice(device);
  devicesLogger().info("Persisted device: %s", device.toString().c_str());
  changeListener_.componentsChanged(device.getId());
}

void DeviceRegistry::removeDevice(Device& device) {
  // Keeps the device alive while it is dropped from the maps; the caller may hold only a reference.
  auto keep = device.shared_from_this();
  // Deleting the row comes before closing, so when the store throws, the device stays open and
  // registered.
  auto deletedPresets = devicePersistor_.deleteDevice(device);
  device.close();
  {
    std::lock_guard lock(mutex_);
    auto found = devices_.find(device.getId());
    // A device of a later registration under the same id is not this one's to drop.
    if (found != devices_.end() && found->second.get() == &device) {
      devices_.erase(found);
      devicesGeneration_.fetch_add(1, std::memory_order_release);
      deviceLocks_.erase(device.getId());
    }
  }
  // Taken after the erase, so the removed device is no longer among the others. Each of them drops
  // the deleted presets and its references to the device in one change, and so is saved at most
  // once.
  for (const auto& other : devicesSnapshot()) {
    changeAndSaveIfNeeded(*other, [&] {
      for (auto presetId : deletedPresets) other->onPresetDeleted(presetId);
      other->onDeviceDeleted(device.getId());
    });
  }
  devicesLogger().info("Removed device: %s", device.toString().c_str());
  changeListener_.devicesChanged();
  // Its components' threads freed their frames and buffers in arenas of their own.
  core::releaseFreeHeapMemory();
}

// Compares the component document before and after the change, so a device that did not refer to
// the deleted preset or device costs no database write.
void DeviceRegistry::changeAndSaveIfNeeded(Device& device, const std::function<void()>& change) {
  bool changed = false;
  withDeviceLock(device.getId(), [&] {
    auto before = device.getComponentPatch();
    change();
    changed = !(before == device.getComponentPatch());
  });
  if (changed) devicePersistor_.saveDevice(device);
}

void DeviceRegistry::removeAllDevices() {
  devicesLogger().info("Removing all devices");
  auto devices = devicesSnapshot();
  for (const auto& device : devices) {
    // Closing under the device's lock waits for an action already running on it. The guard on the
    // maps must not be held here, as runWithDeviceLock takes it and it is not re-entrant.
    withDeviceLock(device->getId(), [&] { device->close(); });
  }
  std::lock_guard lock(mutex_);
  for (const auto& device : devices) {
    auto found = devices_.find(device->getId());
    if (found != devices_.end() && found->second == device) devices_.erase(found);
  }
  // One step covers the whole removal, since callers only compare the count with one they read
  // earlier.
  devicesGeneration_.fetch_add(1, std::memory_order_release);
  for (const auto& device : devices) {
    // If id 5 was registered again since the snapshot, its newer device was kept above, and its
    // lock has to stay too.
    if (!devices_.contains(device->getId())) deviceLocks_.erase(device->getId());
  }
}

void DeviceRegistry::reloadDevicesFromDatabase() {
  // Loading first leaves the current devices in place when it throws. Registering has to wait
  // until removeAllDevices is done, which would otherwise close the new devices along with the
  // old.
  auto loaded = devicePersistor_.loadDevices(*this);
  removeAllDevices();
  for (const auto& device : loaded) registerDevice(device);
  devicesLogger().info("Reloaded devices from database: %zu", loaded.size());
  changeListener_.devicesChanged();
}

void DeviceRegistry::onPresetDeleted(std::int64_t presetId) {
  for (const auto& device : devicesSnapshot()) {
    changeAndSaveIfNeeded(*device, [&] { device->onPresetDeleted(presetId); });
  }
}

void DeviceRegistry::runWithDeviceLock(std::int64_t deviceId, const std::function<void()>& action) {
  // This copy keeps the lock alive while it is held, even if the action unregisters the device:
  // removeDevice erases the map's reference in the middle of such a call.
  std::shared_ptr<DeviceLock> deviceLock;
  {
    std::lock_guard lock(mutex_);
    auto found = deviceLocks_.find(deviceId);
    if (found != deviceLocks_.end()) deviceLock = found->second;
  }
  if (!deviceLock) {
    action();
    return;
  }
  std::lock_guard hold(*deviceLock);
  action();
}

void DeviceRegistry::runWithDeviceSetLock(const std::function<void()>& action) {
  std::lock_guard hold(deviceSetLock_);
  action();
}

void DeviceRegistry::runWithAllDeviceLocks(const std::function<void()>& action) {
  // Taken before the ids are read, so callers that add or remove devices under this lock cannot
  // change the set while the action runs.
  std::lock_guard holdSet(deviceSetLock_);
  std::vector<std::shared_ptr<DeviceLock>> locks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, deviceLock] : deviceLocks_) locks.push_back(deviceLock);  // ascending ids
  }
  // Declared after the shared pointers, so it is destroyed first: every lock is released before
  // the last reference to it can go.
  std::vector<std::unique_lock<DeviceLock>> held;
  held.reserve(locks.size());
  for (const auto& deviceLock : locks) held.emplace_back(*deviceLock);
  action();
}

void DeviceRegistry::relayComponentChange(const char* what, Device& device, Component& component,
                                          spdlog::level::level_enum level) {
  TAVO_LOG(devicesLogger(), level, "%s%s", what, device.toString());
  // Dependent components hear of the change before the browser's listener does.
  notifyComponentDependencyListeners(device.getId(), component);
  changeListener_.componentsChanged(device.getId());
}

void DeviceRegistry::onDeviceComponentUpdated(Device& device, Component& component) {
  relayComponentChange("Device component updated: ", device, component);
}

void DeviceRegistry::onDeviceComponentUnchanged(Device& device, Component& component) {
  relayComponentChange("Device component updated: ", device, component, spdlog::level::debug);
}

void DeviceRegistry::onDeviceComponentRemoved(Device& device, Component& component) {
  relayComponentChange("Device component removed: ", device, component);
}

void DeviceRegistry::registerComponentDependencyListener(std::int64_t deviceId,
                                                         std::shared_ptr<ComponentDependencyListener> listener) {
  // Checked before the map is touched, so a refused call leaves no empty list behind for the id.
  if (!listener) throw std::invalid_argument("No listener to register");
  std::lock_guard lock(mutex_);
  auto& listeners = componentDependencyListeners_[deviceId];
  for (const auto& entry : listeners) {
    if (entry.identity == listener.get()) return;
  }
  listeners.push_back({listener.get(), listener});
}

void DeviceRegistry::unregisterComponentDependencyListener(std::int64_t deviceId,
                                                           const ComponentDependencyListener& listener) {
  std::lock_guard lock(mutex_);
  auto found = componentDependencyListeners_.find(deviceId);
  if (found == componentDependencyListeners_.end()) return;
  // The address still matches when the weak reference can no longer be locked, for example while
  // the listener is being destroyed.
  std::erase_if(found->second, [&](const Listener& entry) { return entry.identity == &listener; });
  if (found->second.empty()) componentDependencyListeners_.erase(found);
}

void DeviceRegistry::notifyComponentDependencyListeners(std::int64_t deviceId, Component& component) {
  std::vector<std::shared_ptr<ComponentDependencyListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    auto found = componentDependencyListeners_.find(deviceId);
    if (found == componentDependencyListeners_.end()) return;
    for (const auto& entry : found->second) {
      // Holding a strong reference keeps the listener alive for the call below, which runs without
      // the guard so that it may register or unregister listeners. One unregistered in between can
      // still get this call.
      if (auto listener = entry.listener.lock()) listeners.push_back(std::move(listener));
    }
  }
  for (const auto& listener : listeners) listener->onDependencyComponentChanged(deviceId, component);
}

void DeviceRegistry::shutdown() {
  devicesLogger().info("Closing devices for shutdown");
  // The devices are closed but stay in the maps, so lookups still find them during the shutdown.
  for (const auto& device : devicesSnapshot()) device->close();
}

}  // namespace tavo::devices
