#pragma once

#include "app/auto_cut_adapters.h"
#include "app/module.h"

namespace tavo::app {

// What the areas below automatic cutting hold of it; AutoCutServiceModule, built above them, binds it.
class AutoCutModule final : public Module {
 public:
  AutoCutRelay autoCut;
};

}  // namespace tavo::app
