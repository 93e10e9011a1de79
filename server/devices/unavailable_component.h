#pragma once

#include <atomic>

#include "devices/base_component.h"

namespace tavo::devices {

// Stands in for a component whose kind this server cannot build: it keeps whatever settings the device gives it
// (so the device's document is saved unchanged) and reports ERROR "<class> is not available". Built by the
// component factory only.
class UnavailableComponent final : public BaseComponent {
 public:
  explicit UnavailableComponent(ComponentId kind) : kind_(kind) {}

  // Component
  ComponentFeedback getFeedback() const override;
  ComponentId getId() const override { return kind_; }
  bool isEnabled() const override { return enabled_; }
  void onComponentRemoved(Component&) override {}
  void onComponentUpdated(Component&) override {}
  void onUninstall() override {}
  void setEnabled(bool enabled) override { enabled_ = enabled; }

  // BaseComponent
  SettingsPtr getDefaultSettings() const override;
  void onInstall() override {}
  void onSettingsChanged() override {}

 protected:
  // Any record of the kind's settings type, raw or typed.
  bool acceptsSettings(const ComponentSettings& settings) const override;

 private:
  const ComponentId kind_;
  std::atomic<bool> enabled_{false};
};

}  // namespace tavo::devices
