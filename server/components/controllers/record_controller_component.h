#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "components/device_core.h"
#include "devices/component.h"
#include "devices/component_factory.h"
#include "devices/shaped_settings.h"
#include "geometry/ptz_position.h"

namespace tavo::components {

using devices::ComponentSettings;

// The settings plumbing of a controller component kind whose record is `Record` (a ShapedSettings of a record
// with home() and withHome()), on the life cycle of `Base`.
template <class Base, class Record>
class RecordControllerComponent : public Base {
 public:
  using Base::Base;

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

  // The current record, kept alive while the caller reads it.
  std::shared_ptr<const Record> current() const { return std::dynamic_pointer_cast<const Record>(this->getSettings()); }
  static const auto& recordOf(const ComponentSettings& settings) {
    return dynamic_cast<const Record&>(settings).record();
  }
};

// Registers a component kind and its settings reader.
template <class Component, class Record, class Services>
void registerRecordComponent(ComponentFactory& factory, ComponentId kind, const Services& services) {
  factory.registerComponent(kind, [services] { return std::make_shared<Component>(services); });
  factory.registerSettingsReader(kind, [](const nlohmann::ordered_json& json) { return Record::fromJson(json); });
}

}  // namespace tavo::components
