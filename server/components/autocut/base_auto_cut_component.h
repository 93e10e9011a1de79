#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "autocut/auto_cut_device_registry.h"
#include "autocut/auto_cut_roles.h"
#include "autocut/auto_cut_service.h"
#include "components/device_core.h"
#include "core/stopwatch.h"
#include "devices/base_component.h"
#include "devices/component_kinds.h"
#include "devices/device.h"

namespace tavo::components {

using devices::componentIdName;
using devices::SettingsComponent;

// What every auto-cut role is built with.
struct AutoCutRoleServices {
  autocut::AutoCutService& autoCut;
  autocut::AutoCutDeviceRegistry& registry;
  core::Stopwatch& stopwatch;
};

// The part all five auto-cut roles share: the user's enabled switch (not stored with the device), registration
// with automatic cutting's role registry while installed, and the feedback rule: OFF while disabled, else the
// role's own check, RUNNING when that finds nothing. Automatic cutting reads the switch from its own threads.
template <typename Settings, typename Role>
class BaseAutoCutComponent : public SettingsComponent<Settings>, public Role {
 public:
  explicit BaseAutoCutComponent(AutoCutRoleServices services) : services_(services) {}

  // Component
  bool isEnabled() const override { return enabled_.load(); }
  // Tells automatic cutting of a change while installed, then announces the new feedback.
  void setEnabled(bool enabled) override {
    if (enabled_.exchange(enabled) == enabled) return;
    if (this->getDevice()) services_.autoCut.onAutoCutComponentsChanged();
    this->onStateChanged();
  }
  ComponentFeedback getFeedback() const override {
    if (!isEnabled()) return {ComponentState::OFF, ""};
    return getRoleFeedback();
  }
  void onUninstall() override {
    services_.registry.unregisterRole(*this);
    services_.autoCut.onAutoCutComponentsChanged();
  }
  // AutoCutComponent
  ComponentFeedback getRoleFeedback() const override {
    return roleCheck().value_or(ComponentFeedback{ComponentState::RUNNING, ""});
  }
  // AutoCutRole
  std::optional<std::int64_t> attachedDeviceId() const override {
    auto device = this->getDevice();
    return device ? std::optional<std::int64_t>(device->getId()) : std::nullopt;
  }
  std::string describe() const override {
    auto id = attachedDeviceId();
    return std::string(componentIdName(this->getId())) + "[device=" + (id ? std::to_string(*id) : "null") + "]";
  }
  // BaseComponent
  void onInstall() override {
    services_.registry.registerRole(std::dynamic_pointer_cast<autocut::AutoCutRole>(this->shared_from_this()));
    services_.autoCut.onAutoCutComponentsChanged();
  }
  void onSettingsChanged() override { this->onStateChanged(); }

 protected:
  // The role's own trouble, none when it is fine.
  virtual std::optional<ComponentFeedback> roleCheck() const { return std::nullopt; }
  // ERROR "Switcher input not defined" when the device shows on no input.
  std::optional<ComponentFeedback> switcherInputCheck() const {
    auto device = this->getDevice();
    auto input = device ? device->getSwitcherInput() : std::nullopt;
    if (!input || input->find_first_not_of(" \t\r\n") == std::string::npos) {
      return ComponentFeedback{ComponentState::ERROR, "Switcher input not defined"};
    }
    return std::nullopt;
  }
  std::optional<autocut::ProgramTimeOverride> settingsOverride() const {
    return this->settings()->record().programTimeOverride();
  }

  AutoCutRoleServices services_;

 private:
  std::atomic<bool> enabled_{false};
};

}  // namespace tavo::components
