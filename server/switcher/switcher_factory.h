#pragma once

#include <memory>

#include "switcher/data/switcher_driver.h"
#include "switcher/switcher.h"

namespace tavo::switcher {

// Makes a new, not yet initialised driver of a kind, with its default properties and DISCONNECTED. The switcher
// service is its one caller; core/RegisteredSwitcherFactory implements it.
class SwitcherFactory {
 public:
  virtual ~SwitcherFactory() = default;
  // Throws std::invalid_argument for a kind that no driver serves.
  virtual std::shared_ptr<Switcher> createSwitcher(SwitcherDriver driver) = 0;
};

}  // namespace tavo::switcher
