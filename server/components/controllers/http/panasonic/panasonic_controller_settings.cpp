#include "components/controllers/http/panasonic/panasonic_controller_settings.h"

namespace tavo::components {

PanasonicControllerSettings::PanasonicControllerSettings()
    : PanasonicControllerSettings(std::string(), std::nullopt, false, kDefaultUpdateTimeMillis, 1.0) {}

PanasonicControllerSettings::PanasonicControllerSettings(std::optional<std::string> host,
                                                         std::optional<geometry::PTZPosition> home,
                                                         bool focusAfterPositionChange, std::int32_t updateTimeMillis,
                                                         std::optional<double> returnToHomeSpeed)
    : host_(std::move(host)),
      home_(home),
      focusAfterPositionChange_(focusAfterPositionChange),
      // Only an absent period has a default by rule; 0 or below takes it too, since such a period would poll the
      // camera without pause.
      updateTimeMillis_(updateTimeMillis > 0 ? updateTimeMillis : kDefaultUpdateTimeMillis),
      returnToHomeSpeed_(clampReturnToHomeSpeed(returnToHomeSpeed)) {}

PanasonicControllerSettings PanasonicControllerSettings::withHome(std::optional<geometry::PTZPosition> home) const {
  return {host_, home, focusAfterPositionChange_, updateTimeMillis_, returnToHomeSpeed_};
}

}  // namespace tavo::components
