#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "switcher/switcher.h"
#include "switcher/switcher_service.h"

namespace tavo::switcher::testing {

// A switcher service over one switcher the test or benchmark sets (none until then), read from any thread.
// Configuration calls do nothing; connected means a connected switcher is set.
class FixedSwitcherService final : public SwitcherService {
 public:
  void setSwitcher(std::shared_ptr<Switcher> switcher) { switcher_.store(std::move(switcher)); }

  void init(SwitcherDriver) override {}
  void loadProperties(const std::string&) override {}
  void connect() override {}
  bool isConnected() const override {
    auto switcher = switcher_.load();
    return switcher && switcher->getConnectionStatus() == ConnectionStatus::CONNECTED;
  }
  void disconnect() override {}
  std::shared_ptr<Switcher> getSwitcher() const override { return switcher_.load(); }

 private:
  std::atomic<std::shared_ptr<Switcher>> switcher_;
};

}  // namespace tavo::switcher::testing
