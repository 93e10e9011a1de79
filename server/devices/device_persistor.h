#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/device_store.h"

namespace tavo::devices {

class ComponentFactory;
class Device;
class DeviceManager;

// Turns the active project's stored device rows into live devices with their components, and writes devices
// back: name, switcher input and the component settings document as JSON. Used only by the device registry;
// every operation runs in one transaction of the store.
class DevicePersistor {
 public:
  DevicePersistor(DeviceStore& store, ComponentFactory& componentFactory);

  // A new row named "New Device" in the active project, and its device with an empty switcher input and no
  // components. Throws IllegalStateError "There is no active project".
  std::shared_ptr<Device> createDevice(DeviceManager& owner);
  // Every stored device of the active project in list order, with its components installed. A row whose
  // document cannot be read is logged and loads without components.
  std::vector<std::shared_ptr<Device>> loadDevices(DeviceManager& owner);
  // Throws IllegalStateError when the device has no row in the active project.
  void saveDevice(Device& device);
  // Saves each device that has a row; the others are logged and skipped.
  void saveDevices(const std::vector<std::shared_ptr<Device>>& devices);
  // Deletes the device's row and the presets it leaves orphaned; returns their ids. No project or no row only
  // logs a warning.
  std::vector<std::int64_t> deleteDevice(Device& device);

 private:
  std::int64_t requireActiveProject();
  std::shared_ptr<Device> loadDevice(const DeviceRow& row, DeviceManager& owner);
  void write(Device& device);

  DeviceStore& store_;
  ComponentFactory& componentFactory_;
};

}  // namespace tavo::devices
