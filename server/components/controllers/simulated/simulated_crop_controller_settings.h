#pragma once

#include <optional>

#include "components/controllers/controller_component_settings.h"
#include "devices/shaped_settings.h"
#include "records/geometry_shapes.h"

namespace tavo::components {

// Settings of the crop camera: only where its home is. Immutable; absent by default.
class SimulatedCropControllerSettings final : public ControllerComponentSettings {
 public:
  SimulatedCropControllerSettings() = default;
  explicit SimulatedCropControllerSettings(std::optional<geometry::PTZPosition> home) : home_(home) {}

  // ControllerComponentSettings
  const std::optional<geometry::PTZPosition>& home() const override { return home_; }

  SimulatedCropControllerSettings withHome(std::optional<geometry::PTZPosition> home) const {
    return SimulatedCropControllerSettings(home);
  }

 private:
  std::optional<geometry::PTZPosition> home_;
};

}  // namespace tavo::components

template <>
struct tavo::records::RecordShape<tavo::components::SimulatedCropControllerSettings> {
  using T = tavo::components::SimulatedCropControllerSettings;
  static constexpr std::string_view kName = "SimulatedCropControllerSettings";
  static constexpr auto fields() { return std::make_tuple(component("home", &T::home)); }
};

namespace tavo::components {

using SimulatedCropControllerSettingsRecord =
    devices::ShapedSettings<SimulatedCropControllerSettings, devices::ComponentId::CONTROLLER_SIMULATED_CROP>;

}  // namespace tavo::components
