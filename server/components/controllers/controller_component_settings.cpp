#include "components/controllers/controller_component_settings.h"

#include <algorithm>
#include <cmath>

namespace tavo::components {

double ControllerComponentSettings::clampReturnToHomeSpeed(std::optional<double> speed) {
  if (!speed) return 1.0;
  if (std::isnan(*speed)) return 0.01;
  return std::clamp(*speed, 0.01, 1.0);
}

}  // namespace tavo::components
