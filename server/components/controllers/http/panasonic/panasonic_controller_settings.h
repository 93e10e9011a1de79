/*
 * Keeps the settings of one Panasonic camera, with getters and no setters, and describes them to
 * the record code. The constructor corrects the period and the speed, so an object read from JSON
 * or made by withHome holds corrected values too. RecordShape pairs the field names with getters,
 * and the alias joins the class to its component id.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "components/controllers/controller_component_settings.h"
#include "devices/shaped_settings.h"
#include "records/geometry_shapes.h"

namespace tavo::components {

// A Panasonic AW camera over its HTTP CGI. A polling period of 0 or less (or none) reads as 40 ms: a
// fixed-rate period of 0 would spin.
class PanasonicControllerSettings final : public NetworkControllerComponentSettings {
 public:
  static constexpr std::int32_t kDefaultUpdateTimeMillis = 40;

  // Gives an empty host, no home, focusAfterPositionChange false, 40 ms and a speed of 1.0.
  PanasonicControllerSettings();
  // A period of -5 or 0 becomes 40, and 100 stays. The speed goes through clampReturnToHomeSpeed,
  // which also settles an absent one.
  PanasonicControllerSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home,
                              bool focusAfterPositionChange, std::int32_t updateTimeMillis,
                              std::optional<double> returnToHomeSpeed);

  const std::optional<std::string>& host() const override { return host_; }
  const std::optional<geometry::PTZPosition>& home() const override { return home_; }
  bool focusAfterPositionChange() const { return focusAfterPositionChange_; }
  std::int32_t updateTimeMillis() const { return updateTimeMillis_; }
  double returnToHomeSpeed() const { return returnToHomeSpeed_; }
  // Never empty: settings built with no speed give 1.0 here.
  std::optional<double> storedReturnToHomeSpeed() const { return returnToHomeSpeed_; }
  PanasonicControllerSettings withHome(std::optional<geometry::PTZPosition> home) const;

 private:
  std::optional<std::string> host_;
  std::optional<geometry::PTZPosition> home_;
  bool focusAfterPositionChange_;
  std::int32_t updateTimeMillis_;
  double returnToHomeSpeed_;
};

}  // namespace tavo::components

namespace tavo::records {

template <>
struct RecordShape<components::PanasonicControllerSettings> {
  using T = components::PanasonicControllerSettings;
  static constexpr std::string_view kName = "PanasonicControllerSettings";
  static constexpr auto fields() {
    // The names are the JSON keys, and the text form prints the fields in this order, so a change
    // here shows in both.
    return std::make_tuple(component("host", &T::host), component("home", &T::home),
                           component("focusAfterPositionChange", &T::focusAfterPositionChange),
                           component("updateTimeMillis", &T::updateTimeMillis),
                           component("returnToHomeSpeed", &T::storedReturnToHomeSpeed));
  }
};

}  // namespace tavo::records

namespace tavo::components {

using PanasonicControllerSettingsRecord =
    devices::ShapedSettings<PanasonicControllerSettings, devices::ComponentId::CONTROLLER_PANASONIC>;

}  // namespace tavo::components
