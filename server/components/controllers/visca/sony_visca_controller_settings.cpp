#include "components/controllers/visca/sony_visca_controller_settings.h"

#include <stdexcept>

namespace tavo::components {

SonyViscaControllerSettings::SonyViscaControllerSettings()
    : SonyViscaControllerSettings(std::string(), std::nullopt, kDefaultMinFocalLength, kDefaultMaxFocalLength, 1.0,
                                  kDefaultStateUpdateIntervalMillis, 1.0) {}

SonyViscaControllerSettings::SonyViscaControllerSettings(std::optional<std::string> host,
                                                         std::optional<geometry::PTZPosition> home,
                                                         std::int32_t minFocalLength, std::int32_t maxFocalLength,
                                                         double zoomSpeedFactor, std::int32_t stateUpdateIntervalMillis,
                                                         std::optional<double> returnToHomeSpeed)
    : host_(std::move(host)),
      home_(home),
      minFocalLength_(minFocalLength < 1 ? kDefaultMinFocalLength : minFocalLength),
      maxFocalLength_(maxFocalLength < 1 ? kDefaultMaxFocalLength : maxFocalLength),
      zoomSpeedFactor_(!(zoomSpeedFactor > 0.1) ? 1.0
                       : zoomSpeedFactor > 5.0  ? 5.0
                                                : zoomSpeedFactor),
      // Only an absent period has a default by rule; 0 or below takes it too, since such a period would poll the
      // camera without pause.
      stateUpdateIntervalMillis_(stateUpdateIntervalMillis <= 0 ? kDefaultStateUpdateIntervalMillis
                                                                : stateUpdateIntervalMillis),
      returnToHomeSpeed_(clampReturnToHomeSpeed(returnToHomeSpeed)) {
  // Refused for every model, here rather than only while the camera is an ILME-FR7: a range stored first and
  // refused later would leave the record and the running camera apart, and an ILME-FR7 recognised with it
  // would run on another model's tables.
  if (minFocalLength_ >= maxFocalLength_) {
    throw std::invalid_argument("The minimum focal length must be less than the maximum focal length.");
  }
}

SonyViscaControllerSettings SonyViscaControllerSettings::withHome(std::optional<geometry::PTZPosition> home) const {
  return SonyViscaControllerSettings(host_, home, minFocalLength_, maxFocalLength_, zoomSpeedFactor_,
                                     stateUpdateIntervalMillis_, returnToHomeSpeed_);
}

}  // namespace tavo::components
