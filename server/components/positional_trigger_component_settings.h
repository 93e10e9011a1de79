#pragma once

#include <optional>
#include <string>

#include "devices/shaped_settings.h"
#include "geometry/border_limits.h"
#include "records/geometry_shapes.h"

namespace tavo::components {

// Settings of a device's positional trigger: the area of the room, in camera angles, whose entry by the target
// puts the device on programme, and how long the target must stay before it fires. Immutable.
class PositionalTriggerComponentSettings {
 public:
  static constexpr double kMaxDelaySeconds = 60.0;

  PositionalTriggerComponentSettings();
  // A missing area is the open one; the delay is clamped to [0, 60] seconds.
  PositionalTriggerComponentSettings(std::optional<geometry::BorderLimits> triggerArea, double delaySeconds);

  const geometry::BorderLimits& triggerArea() const { return triggerArea_; }
  double delaySeconds() const { return delaySeconds_; }
  // The area as a component of the stored form, where a document may lack it.
  std::optional<geometry::BorderLimits> storedTriggerArea() const { return triggerArea_; }

  // True when any border differs from the open area's; a NaN border counts as different.
  bool hasTriggerArea() const;
  PositionalTriggerComponentSettings withTriggerArea(const geometry::BorderLimits& triggerArea) const;

  bool operator==(const PositionalTriggerComponentSettings& other) const;

 private:
  geometry::BorderLimits triggerArea_;
  double delaySeconds_;
};

std::string toString(const PositionalTriggerComponentSettings& settings);

}  // namespace tavo::components

template <>
struct tavo::records::RecordShape<tavo::components::PositionalTriggerComponentSettings> {
  using T = tavo::components::PositionalTriggerComponentSettings;
  static constexpr std::string_view kName = "PositionalTriggerComponentSettings";
  static constexpr auto fields() {
    return std::make_tuple(component("triggerArea", &T::storedTriggerArea),
                           component("delaySeconds", &T::delaySeconds));
  }
};

namespace tavo::components {

using PositionalTriggerComponentSettingsRecord =
    devices::ShapedSettings<PositionalTriggerComponentSettings, devices::ComponentId::POSITIONAL_TRIGGER>;

}  // namespace tavo::components
