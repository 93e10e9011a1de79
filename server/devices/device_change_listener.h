#pragma once

#include <cstdint>

namespace tavo::devices {

// Hears that the active project's devices changed, so that the browser can reload them. Called after the change,
// on the thread that made it, with no registry guard held: it must return at once.
class DeviceChangeListener {
 public:
  virtual ~DeviceChangeListener() = default;
  // A device was added, removed or reloaded.
  virtual void devicesChanged() = 0;
  // A component of the device was changed or removed.
  virtual void componentsChanged(std::int64_t deviceId) = 0;
};

}  // namespace tavo::devices
