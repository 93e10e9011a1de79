#pragma once

#include <chrono>
#include <vector>

#include "discovery/device_discoverer.h"
#include "runtime/executor.h"

namespace tavo::discovery {

// All discoverers' finds as one stream, ended when every discoverer has finished, at the first failure, or after
// the limit (normally, not as a failure). Every subscription is a new search.
class DeviceDiscoveryService {
 public:
  static constexpr std::chrono::milliseconds kLimit{30'000};

  DeviceDiscoveryService(std::vector<DeviceDiscoverer*> discoverers, runtime::ScheduledExecutor& timer,
                         std::chrono::milliseconds limit = kLimit);

  runtime::Stream<DiscoveredDevice> discoverDevices();

 private:
  std::vector<DeviceDiscoverer*> discoverers_;
  runtime::ScheduledExecutor& timer_;
  std::chrono::milliseconds limit_;
};

}  // namespace tavo::discovery
