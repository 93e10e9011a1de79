#pragma once

#include <memory>
#include <optional>

#include "devices/component_factory.h"
#include "devices/components/controllers/visca_controller_component.h"
#include "devices/shaped_settings.h"

namespace tavo::devices {

// The settings plumbing of a VISCA vendor component whose record is `Record` (a ShapedSettings of a record
// with host(), home(), withHome() and returnToHomeSpeed()); the vendor adds building its controller and what a
// settings change applies in place.
template <class Record>
class VendorViscaControllerComponent : public ViscaControllerComponent {
 public:
  using ViscaControllerComponent::ViscaControllerComponent;

  SettingsPtr getDefaultSettings() const override { return defaults(); }

  static std::shared_ptr<const Record> defaults() {
    static const auto instance = Record::of({});
    return instance;
  }

 protected:
  bool acceptsSettings(const ComponentSettings& settings) const override {
    return dynamic_cast<const Record*>(&settings) != nullptr;
  }
  std::optional<geometry::PTZPosition> homeOf(const ComponentSettings& settings) const override {
    return recordOf(settings).home();
  }
  SettingsPtr withHome(const ComponentSettings& settings, const geometry::PTZPosition& home) const override {
    return Record::of(recordOf(settings).withHome(home));
  }
  const NetworkControllerComponentSettings& networkOf(const ComponentSettings& settings) const override {
    return recordOf(settings);
  }
  double returnToHomeSpeedOf(const ComponentSettings& settings) const override {
    return recordOf(settings).returnToHomeSpeed();
  }

  // The current record, kept alive while the caller reads it.
  std::shared_ptr<const Record> current() const { return std::dynamic_pointer_cast<const Record>(getSettings()); }

 private:
  static const auto& recordOf(const ComponentSettings& settings) {
    return dynamic_cast<const Record&>(settings).record();
  }
};

// Registers a vendor component kind and its settings reader.
template <class Component, class Record>
void registerViscaVendorComponent(ComponentFactory& factory, ComponentId kind, const ViscaComponentServices& services) {
  factory.registerComponent(kind, [services] { return std::make_shared<Component>(services); });
  factory.registerSettingsReader(kind, [](const nlohmann::ordered_json& json) { return Record::fromJson(json); });
}

}  // namespace tavo::devices
