#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "components/controllers/controller_component_settings.h"
#include "devices/shaped_settings.h"
#include "records/geometry_shapes.h"

namespace tavo::components {

class CanonControllerSettings final : public NetworkControllerComponentSettings {
 public:
  CanonControllerSettings() : CanonControllerSettings(std::string(), std::nullopt) {}
  CanonControllerSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home)
      : host_(std::move(host)), home_(home) {}

  const std::optional<std::string>& host() const override { return host_; }
  const std::optional<geometry::PTZPosition>& home() const override { return home_; }
  CanonControllerSettings withHome(std::optional<geometry::PTZPosition> home) const { return {host_, home}; }

 private:
  std::optional<std::string> host_;
  std::optional<geometry::PTZPosition> home_;
};

}  // namespace tavo::components

namespace tavo::records {

template <>
struct RecordShape<components::CanonControllerSettings> {
  using T = components::CanonControllerSettings;
  static constexpr std::string_view kName = "CanonControllerSettings";
  static constexpr auto fields() { return std::make_tuple(component("host", &T::host), component("home", &T::home)); }
};

}  // namespace tavo::records

namespace tavo::components {

using CanonControllerSettingsRecord =
    devices::ShapedSettings<CanonControllerSettings, devices::ComponentId::CONTROLLER_CANON>;

}  // namespace tavo::components
