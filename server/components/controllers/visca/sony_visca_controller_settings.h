#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "components/controllers/controller_component_settings.h"
#include "devices/shaped_settings.h"
#include "records/geometry_shapes.h"

namespace tavo::components {

// Settings of a Sony camera over VISCA: where it is, its home, the focal range of an ILME-FR7's lens, a zoom
// speed factor and its polling period. Immutable; the constructor normalises every value.
class SonyViscaControllerSettings final : public NetworkControllerComponentSettings {
 public:
  static constexpr std::int32_t kDefaultMinFocalLength = 28;
  static constexpr std::int32_t kDefaultMaxFocalLength = 135;
  static constexpr std::int32_t kDefaultStateUpdateIntervalMillis = 500;

  SonyViscaControllerSettings();
  // Focal lengths below 1 take the defaults, a zoom speed factor of 0.1 or less becomes 1.0 and one above 5
  // becomes 5, a polling period of 0 or less (or none) 500 ms. Throws std::invalid_argument "The minimum focal
  // length must be less than the maximum focal length." unless min < max after that.
  SonyViscaControllerSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home,
                              std::int32_t minFocalLength, std::int32_t maxFocalLength, double zoomSpeedFactor,
                              std::int32_t stateUpdateIntervalMillis, std::optional<double> returnToHomeSpeed);

  // NetworkControllerComponentSettings
  const std::optional<std::string>& host() const override { return host_; }
  const std::optional<geometry::PTZPosition>& home() const override { return home_; }

  std::int32_t minFocalLength() const { return minFocalLength_; }
  std::int32_t maxFocalLength() const { return maxFocalLength_; }
  double zoomSpeedFactor() const { return zoomSpeedFactor_; }
  std::int32_t stateUpdateIntervalMillis() const { return stateUpdateIntervalMillis_; }
  double returnToHomeSpeed() const { return returnToHomeSpeed_; }
  // The same as a component of the stored form, where it may be absent.
  std::optional<double> storedReturnToHomeSpeed() const { return returnToHomeSpeed_; }

  SonyViscaControllerSettings withHome(std::optional<geometry::PTZPosition> home) const;

 private:
  std::optional<std::string> host_;
  std::optional<geometry::PTZPosition> home_;
  std::int32_t minFocalLength_;
  std::int32_t maxFocalLength_;
  double zoomSpeedFactor_;
  std::int32_t stateUpdateIntervalMillis_;
  double returnToHomeSpeed_;
};

}  // namespace tavo::components

template <>
struct tavo::records::RecordShape<tavo::components::SonyViscaControllerSettings> {
  using T = tavo::components::SonyViscaControllerSettings;
  static constexpr std::string_view kName = "SonyViscaControllerSettings";
  static constexpr auto fields() {
    return std::make_tuple(
        component("host", &T::host), component("home", &T::home), component("minFocalLength", &T::minFocalLength),
        component("maxFocalLength", &T::maxFocalLength), component("zoomSpeedFactor", &T::zoomSpeedFactor),
        component("stateUpdateIntervalMillis", &T::stateUpdateIntervalMillis),
        component("returnToHomeSpeed", &T::storedReturnToHomeSpeed));
  }
};

namespace tavo::components {

using SonyViscaControllerSettingsRecord =
    devices::ShapedSettings<SonyViscaControllerSettings, devices::ComponentId::CONTROLLER_SONY_VISCA>;

}  // namespace tavo::components
