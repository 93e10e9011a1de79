#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "devices/component.h"
#include "devices/component_settings.h"

namespace tavo::devices {

class Device;

// The common base of every component class: it keeps the settings record and the device the component is
// installed on, and announces feedback changes to that device. The device reaches settings, install and attach
// through it; component classes derive from SettingsComponent<Record> below. Component is a virtual base, so a
// class can also implement a base-kind interface (InputComponent, AutoCutComponent, ...) that extends it.
class BaseComponent : public virtual Component, public std::enable_shared_from_this<BaseComponent> {
 public:
  // The current settings; the kind's defaults until others are set. Never empty.
  SettingsPtr getSettings() const;
  // The device it was installed on (kept after uninstall), or none.
  std::shared_ptr<Device> getDevice() const;
  // The device; throws std::logic_error "The component is not attached to a device" when there is none.
  std::shared_ptr<Device> requireDevice() const;

  virtual SettingsPtr getDefaultSettings() const = 0;
  // Called once the component is attached to its device.
  virtual void onInstall() = 0;
  // React to the current settings. Runs on every setSettings, equal settings included.
  virtual void onSettingsChanged() = 0;
  // Stores the record, then runs onSettingsChanged(). Throws SettingsTypeMismatchError for a record of another
  // type and std::invalid_argument for none. Does not announce a state change and persists nothing.
  virtual void setSettings(SettingsPtr settings);

  // Component
  void resetSettings() override;

 protected:
  // Whether the record is of the type this component takes.
  virtual bool acceptsSettings(const ComponentSettings& settings) const = 0;
  // Announces that getFeedback() changed: logs it and tells the device, which tells its other components and
  // the registry. Silent while the component has no device. Call it after every feedback change.
  void onStateChanged();
  // Stores the record as setSettings does, without the settings-changed step.
  void storeSettings(SettingsPtr settings);

 private:
  friend class Device;
  void attachTo(std::weak_ptr<Device> device);

  mutable std::mutex mutex_;
  mutable SettingsPtr settings_;
  std::weak_ptr<Device> device_;
  std::optional<ComponentFeedback> lastAnnounced_;
};

// The shared handle of a component that a device announced by reference, as the interface T; none when it is
// not a BaseComponent held by a shared pointer or not a T.
template <typename T>
std::shared_ptr<T> sharedComponent(Component& component) {
  auto* base = dynamic_cast<BaseComponent*>(&component);
  if (base == nullptr) return {};
  return std::dynamic_pointer_cast<T>(base->weak_from_this().lock());
}

// A component whose settings are of the record type `Settings`. `Base` is BaseComponent or a compiled layer over
// it that a family of kinds shares.
template <typename Settings, typename Base = BaseComponent>
class SettingsComponent : public Base {
  static_assert(std::is_base_of_v<BaseComponent, Base>);

 public:
  using Base::Base;

  std::shared_ptr<const Settings> settings() const {
    return std::dynamic_pointer_cast<const Settings>(this->getSettings());
  }

 protected:
  bool acceptsSettings(const ComponentSettings& settings) const override {
    return dynamic_cast<const Settings*>(&settings) != nullptr;
  }
};

}  // namespace tavo::devices
