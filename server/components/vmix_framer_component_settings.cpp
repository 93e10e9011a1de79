/*
 * Brings the framer's settings into range once, on construction, so that readers of the immutable
 * object need no checks of their own.
 */
#include "components/vmix_framer_component_settings.h"

#include <utility>

#include "records/settings_clamp.h"

namespace tavo::components {

// Delegates to the full constructor, so the defaults pass through the same limits as stored
// values.
VMixFramerComponentSettings::VMixFramerComponentSettings()
    : VMixFramerComponentSettings(kDefaultFrameWidth, 1.0, std::string(), 0, true, 0.07, 0.3, false, false, true) {}

// The swap flag is decided from the clamped `layer_`, not the argument: layer -3 becomes 0 and
// turns swapping off. This relies on `layer_` being declared before `useLayerSwap_`, as members
// are initialised in declaration order.
VMixFramerComponentSettings::VMixFramerComponentSettings(double frameWidth, double frameHeight,
                                                         std::optional<std::string> input, std::int32_t layer,
                                                         bool smooth, double speed, double sensitiveArea,
                                                         bool returnToCenterWhenLost, bool useLayerSwap, bool follow)
    : frameWidth_(records::clampSetting(frameWidth, 0.0, 1.0)),
      frameHeight_(records::clampSetting(frameHeight, 0.0, 1.0)),
      input_(std::move(input).value_or(std::string())),
      layer_(records::clampSetting<std::int32_t>(layer, 0, kMaxLayer)),
      smooth_(smooth),
      speed_(records::clampSetting(speed, 0.0, 100.0)),
      sensitiveArea_(records::clampSetting(sensitiveArea, 0.0, 0.5)),
      returnToCenterWhenLost_(returnToCenterWhenLost),
      useLayerSwap_(useLayerSwap && layer_ != 0),
      follow_(follow) {}

bool VMixFramerComponentSettings::operator==(const VMixFramerComponentSettings& other) const {
  return records::sameValue(*this, other);
}

}  // namespace tavo::components
