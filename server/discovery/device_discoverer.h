#pragma once

#include "discovery/discovered_device.h"
#include "runtime/stream.h"

namespace tavo::discovery {

// A source of discovered devices: each subscription starts a new search; the stream completes when the search
// is over and fails with what stopped it.
class DeviceDiscoverer {
 public:
  virtual ~DeviceDiscoverer() = default;
  virtual runtime::Stream<DiscoveredDevice> discoverDevices() = 0;
};

}  // namespace tavo::discovery
