/*
 * Keeps test devices in a map by id behind one mutex and hands them out as shared pointers.
 * Lookups work on that map, while persistence, listeners and shutdown do nothing and the lock
 * methods simply run their action.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/device.h"
#include "devices/device_manager.h"

namespace tavo::autocut::testing {

// Devices that the test adds, each optionally carrying an auto-cut role; nothing is stored or announced.
class FakeDeviceManager final : public devices::DeviceManager {
 public:
  // The role is installed before the device enters the map, so a lookup never finds the device
  // without it. This happens outside the lock because the device is given this manager and mutex_
  // is not recursive. A device already stored under the id is replaced.
  std::shared_ptr<devices::Device> add(std::int64_t id, std::string name, std::optional<std::string> input,
                                       std::shared_ptr<devices::Component> role = nullptr) {
    auto device = devices::Device::create(id, std::move(name), std::move(input), *this);
    if (role) device->installComponent(devices::BaseKind::AUTO_CUT, std::move(role));
    std::lock_guard lock(mutex_);
    devices_[id] = device;
    return device;
  }
  // Callers that still hold the shared pointer keep the device; an unknown id changes nothing.
  void remove(std::int64_t id) {
    std::lock_guard lock(mutex_);
    devices_.erase(id);
  }

  std::shared_ptr<devices::Device> createDevice() override { return nullptr; }
  std::shared_ptr<devices::Device> getDevice(std::int64_t deviceId) const override {
    std::lock_guard lock(mutex_);
    auto found = devices_.find(deviceId);
    return found == devices_.end() ? nullptr : found->second;
  }
  // A copy in ascending id order, so later adds and removals do not disturb the caller's loop.
  std::vector<std::shared_ptr<devices::Device>> getDevices() const override {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<devices::Device>> all;
    for (const auto& [id, device] : devices_) all.push_back(device);
    return all;
  }
  void persistDevice(devices::Device&) override {}
  void removeDevice(devices::Device&) override {}
  void removeAllDevices() override {}
  void reloadDevicesFromDatabase() override {}
  void onPresetDeleted(std::int64_t) override {}
  // Takes no lock, so an action may call getDevice() without deadlock but gets no exclusion from
  // other threads.
  void runWithDeviceLock(std::int64_t, const std::function<void()>& action) override { action(); }
  void runWithDeviceSetLock(const std::function<void()>& action) override { action(); }
  void runWithAllDeviceLocks(const std::function<void()>& action) override { action(); }
  void onDeviceComponentUpdated(devices::Device&, devices::Component&) override {}
  void onDeviceComponentRemoved(devices::Device&, devices::Component&) override {}
  void registerComponentDependencyListener(std::int64_t,
                                           std::shared_ptr<devices::ComponentDependencyListener>) override {}
  void unregisterComponentDependencyListener(std::int64_t, const devices::ComponentDependencyListener&) override {}
  void shutdown() override {}

 private:
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::shared_ptr<devices::Device>> devices_;
};

}  // namespace tavo::autocut::testing
