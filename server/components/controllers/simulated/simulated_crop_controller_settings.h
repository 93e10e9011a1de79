#pragma once

#include <optional>

#include "components/controllers/controller_component_settings.h"
#include "devices/shaped_settings.h"
#include "records/geometry_shapes.h"

namespace tavo::devices {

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

}  // namespace tavo::devices

template <>
struct tavo::records::RecordShape<tavo::devices::SimulatedCropControllerSettings> {
  using T = tavo::devices::SimulatedCropControllerSettings;
  static constexpr std::string_view kName = "SimulatedCropControllerSettings";
  static constexpr auto fields() { return std::make_tuple(component("home", &T::home)); }
};

namespace tavo::devices {

using SimulatedCropControllerSettingsRecord =
    ShapedSettings<SimulatedCropControllerSettings, ComponentId::CONTROLLER_SIMULATED_CROP>;

}  // namespace tavo::devices
