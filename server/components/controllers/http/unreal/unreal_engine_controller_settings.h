#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/controllers/controller_component_settings.h"
#include "devices/shaped_settings.h"
#include "records/geometry_shapes.h"

namespace tavo::components {

// The virtual camera of an Unreal Engine scene: the engine's remote-control port on the local host.
class UnrealEngineControllerSettings final : public ControllerComponentSettings {
 public:
  static constexpr std::int32_t kDefaultPort = 30010;

  UnrealEngineControllerSettings() : UnrealEngineControllerSettings(kDefaultPort, std::nullopt) {}
  // No port reads as 30010.
  UnrealEngineControllerSettings(std::optional<std::int32_t> port, std::optional<geometry::PTZPosition> home)
      : port_(port.value_or(kDefaultPort)), home_(home) {}

  std::int32_t port() const { return port_; }
  std::optional<std::int32_t> storedPort() const { return port_; }
  const std::optional<geometry::PTZPosition>& home() const override { return home_; }
  UnrealEngineControllerSettings withHome(std::optional<geometry::PTZPosition> home) const { return {port_, home}; }

 private:
  std::int32_t port_;
  std::optional<geometry::PTZPosition> home_;
};

}  // namespace tavo::components

namespace tavo::records {

template <>
struct RecordShape<components::UnrealEngineControllerSettings> {
  using T = components::UnrealEngineControllerSettings;
  static constexpr std::string_view kName = "UnrealEngineControllerSettings";
  static constexpr auto fields() {
    return std::make_tuple(component("port", &T::storedPort), component("home", &T::home));
  }
};

}  // namespace tavo::records

namespace tavo::components {

using UnrealEngineControllerSettingsRecord =
    devices::ShapedSettings<UnrealEngineControllerSettings, devices::ComponentId::CONTROLLER_UNREAL_ENGINE>;

}  // namespace tavo::components
