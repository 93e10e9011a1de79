#pragma once

#include <functional>

#include "autocut/auto_cut_collaborators.h"
#include "autocut/auto_cut_device_registry.h"
#include "autocut/config/auto_cut_config.h"
#include "autocut/switcher/auto_cut_switcher_service.h"
#include "core/logging.h"
#include "live/gui_update_service.h"

namespace tavo::autocut {

// Reads and writes the active project's automatic-cutting settings, tells automatic cutting when they change,
// and gives the effective configuration: the stored one with every shot kind switched off that no device can
// show. Keeps no state; REST workers and automatic cutting call it from any thread.
class AutoCutConfigService {
 public:
  struct Collaborators {
    AutoCutDeviceRegistry& registry;
    AutoCutSwitcherService& bridge;
    AutoCutProject& project;
    live::GUIUpdateService& guiUpdates;
  };

  explicit AutoCutConfigService(Collaborators collaborators) : c_(collaborators) {}

  // Automatic cutting, built after this service: told after every setConfig.
  void onConfigUpdate(std::function<void()> listener) { configUpdated_ = std::move(listener); }

  // The stored configuration; DEFAULT without an active project.
  AutoCutConfig getConfig();
  // The stored configuration with each shot kind's flag cleared when no device offers it.
  AutoCutConfig getConfigWithAvailableStates();
  // Stores the configuration in the active project; nothing without one. Failures reach the caller.
  void saveConfig(const AutoCutConfig& config);
  // Stores the configuration, has automatic cutting take it up and tells the browser.
  void setConfig(const AutoCutConfig& config);

 private:
  Collaborators c_;
  std::function<void()> configUpdated_ = [] {};
  core::Logger logger_{"tavo.autocut"};
};

}  // namespace tavo::autocut
