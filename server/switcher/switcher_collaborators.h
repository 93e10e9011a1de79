#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "switcher/data/switcher_driver.h"

namespace tavo::switcher {

// A device of the active project bound to a switcher input.
struct SwitcherBoundDevice {
  std::int64_t id = 0;
  std::string name;
  std::string switcherInput;
  bool operator==(const SwitcherBoundDevice&) const = default;
};

// The active project as the switcher service needs it; the composition root adapts the active project service.
class SwitcherProjectStore {
 public:
  virtual ~SwitcherProjectStore() = default;
  // Stores the driver kind and its properties JSON in the active project in one transaction (the caller's when
  // there is one); nothing without an active project.
  virtual void storeSwitcher(SwitcherDriver driver, const std::string& propertiesJson) = 0;
  // The active project's device bound to `switcherInput`, the first when several are.
  virtual std::optional<SwitcherBoundDevice> deviceBySwitcherInput(const std::string& switcherInput) = 0;
};

}  // namespace tavo::switcher
