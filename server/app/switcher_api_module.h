#pragma once

#include <memory>

#include "app/core_module.h"
#include "app/devices_module.h"
#include "app/module.h"
#include "app/presets_module.h"
#include "app/switcher_module.h"
#include "rest/switcher/switcher_resource.h"

namespace tavo::app {

// /switcher: the browser's switcher settings, connection and manual cuts. Above presets, because a manual cut
// waits for cameras on their way to a preset.
class SwitcherApiModule final : public Module {
 public:
  SwitcherApiModule(CoreModule& core, SwitcherModule& switcher, DevicesModule& devices, PresetsModule& presets)
      : core_(core), switcher_(switcher), devices_(devices), presets_(presets) {}

  // Module
  void registerRoutes(rest::RestApi& api) override {
    resource_ = std::make_shared<rest::SwitcherResource>(switcher_.switcherService, core_.usageAnalytics,
                                                         switcher_.switcherProjectStore, devices_.deviceRegistry,
                                                         presets_.cutBlock);
    resource_->registerRoutes(api);
  }
  void close() override { resource_.reset(); }

 private:
  CoreModule& core_;
  SwitcherModule& switcher_;
  DevicesModule& devices_;
  PresetsModule& presets_;
  std::shared_ptr<rest::SwitcherResource> resource_;
};

}  // namespace tavo::app
