#pragma once

#include <cstdint>

namespace tavo::devices {

class Component;

// Told when a preset of the active project was deleted, so that it drops references to it. Devices and the
// components that refer to presets implement it.
class PresetDeleteListener {
 public:
  virtual ~PresetDeleteListener() = default;
  virtual void onPresetDeleted(std::int64_t presetId) = 0;
};

// Told when another device was deleted; components that follow other devices implement it.
class DeviceDeleteListener {
 public:
  virtual ~DeviceDeleteListener() = default;
  virtual void onDeviceDeleted(std::int64_t deviceId) = 0;
};

// Watches the components of one other device through the device registry: called for every component of that
// device that is installed, announces a change or is removed, on the reporting thread.
class ComponentDependencyListener {
 public:
  virtual ~ComponentDependencyListener() = default;
  virtual void onDependencyComponentChanged(std::int64_t deviceId, Component& component) = 0;
};

}  // namespace tavo::devices
