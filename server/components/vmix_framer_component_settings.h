#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "devices/shaped_settings.h"

namespace tavo::components {

// Settings of a device's vMix framer: the crop window's size, the vMix input (and layer) that shows it, and how
// the window follows the target. Immutable.
class VMixFramerComponentSettings {
 public:
  static constexpr double kDefaultFrameWidth = 0.3164;  // about an upright 9:16 window on a 16:9 picture
  static constexpr std::int32_t kMaxLayer = 10;

  VMixFramerComponentSettings();
  // Sizes are clamped to [0, 1], the layer to [0, 10], the speed to [0, 100] and the sensitive area to
  // [0, 0.5]; a missing input is the empty one, and layer 0 cannot swap layers.
  VMixFramerComponentSettings(double frameWidth, double frameHeight, std::optional<std::string> input,
                              std::int32_t layer, bool smooth, double speed, double sensitiveArea,
                              bool returnToCenterWhenLost, bool useLayerSwap, bool follow);

  double frameWidth() const { return frameWidth_; }
  double frameHeight() const { return frameHeight_; }
  const std::string& input() const { return input_; }
  std::optional<std::string> storedInput() const { return input_; }
  std::int32_t layer() const { return layer_; }
  bool smooth() const { return smooth_; }
  double speed() const { return speed_; }
  double sensitiveArea() const { return sensitiveArea_; }
  bool returnToCenterWhenLost() const { return returnToCenterWhenLost_; }
  bool useLayerSwap() const { return useLayerSwap_; }
  bool follow() const { return follow_; }

  bool operator==(const VMixFramerComponentSettings& other) const;

 private:
  double frameWidth_;
  double frameHeight_;
  std::string input_;
  std::int32_t layer_;
  bool smooth_;
  double speed_;
  double sensitiveArea_;
  bool returnToCenterWhenLost_;
  bool useLayerSwap_;
  bool follow_;
};

}  // namespace tavo::components

template <>
struct tavo::records::RecordShape<tavo::components::VMixFramerComponentSettings> {
  using T = tavo::components::VMixFramerComponentSettings;
  static constexpr std::string_view kName = "VMixFramerComponentSettings";
  static constexpr auto fields() {
    return std::make_tuple(component("frameWidth", &T::frameWidth), component("frameHeight", &T::frameHeight),
                           component("input", &T::storedInput), component("layer", &T::layer),
                           component("smooth", &T::smooth), component("speed", &T::speed),
                           component("sensitiveArea", &T::sensitiveArea),
                           component("returnToCenterWhenLost", &T::returnToCenterWhenLost),
                           component("useLayerSwap", &T::useLayerSwap), component("follow", &T::follow));
  }
};

namespace tavo::components {

using VMixFramerComponentSettingsRecord =
    devices::ShapedSettings<VMixFramerComponentSettings, devices::ComponentId::FRAMER_VMIX>;

}  // namespace tavo::components
