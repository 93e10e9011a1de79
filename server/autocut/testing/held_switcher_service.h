#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/device.h"
#include "devices/device_manager.h"
#include "switcher/switcher.h"
#include "switcher/switcher_service.h"

namespace tavo::autocut::testing {

// A switcher service around one driver the test made (none until it sets one); the live devices are those whose
// input is on the driver's programme.
class HeldSwitcherService final : public switcher::SwitcherService {
 public:
  explicit HeldSwitcherService(devices::DeviceManager& devices) : devices_(devices) {}

  std::shared_ptr<switcher::Switcher> driver;

  void init(switcher::SwitcherDriver) override {}
  void loadProperties(const std::string&) override {}
  void connect() override { driver->connect(); }
  bool isConnected() const override {
    return driver && driver->getConnectionStatus() == switcher::ConnectionStatus::CONNECTED;
  }
  void disconnect() override { driver->disconnect(); }
  std::vector<std::int64_t> getLiveDeviceIds() override {
    std::vector<std::int64_t> ids;
    if (!driver) return ids;
    auto live = driver->getLiveInputs(switcher::LiveMode::PROGRAM);
    for (const auto& device : devices_.getDevices()) {
      auto input = device->getSwitcherInput();
      if (input && std::find(live.begin(), live.end(), *input) != live.end()) ids.push_back(device->getId());
    }
    return ids;
  }
  std::shared_ptr<switcher::Switcher> getSwitcher() const override { return driver; }

 private:
  devices::DeviceManager& devices_;
};

}  // namespace tavo::autocut::testing
