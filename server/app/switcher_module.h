#pragma once

#include "app/module.h"
#include "switcher/idle_switcher_service.h"

namespace tavo::app {

// The vision mixer the cuts go to; a do-nothing switcher stands in until the drivers come.
class SwitcherModule final : public Module {
 public:
  switcher::IdleSwitcherService switcherService;
};

}  // namespace tavo::app
