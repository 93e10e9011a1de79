#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/logging.h"
#include "switcher/switcher_service.h"

namespace tavo::switcher {

// Stands in for the switcher service until switcher drivers exist: it remembers the kind and the properties it
// was given, checks that the properties are a JSON object, and never connects to anything. The composition root
// wires it; tests of the active project and recovery use it as a harmless switcher.
class IdleSwitcherService final : public SwitcherService {
 public:
  // SwitcherService
  void init(SwitcherDriver kind) override;
  void loadProperties(const std::string& propertiesJson) override;
  void connect() override;
  bool isConnected() const override { return false; }
  // Never connected, so there is nothing to end.
  void disconnect() override {}

  // The kind of the last init, none before the first.
  std::optional<SwitcherDriver> kind() const;
  // The properties text last applied since init, none when init came last.
  std::optional<std::string> properties() const;

 private:
  mutable std::mutex mutex_;
  std::optional<SwitcherDriver> kind_;
  std::optional<std::string> properties_;
  core::Logger logger_{"tavo.switcher"};
};

}  // namespace tavo::switcher
