#pragma once

#include <optional>
#include <string>

#include "db/component_settings_patch.h"
#include "db/tracking_mode.h"
#include "geometry/blocked_axes.h"
#include "geometry/border_limits.h"
#include "geometry/course_path.h"
#include "geometry/course_point.h"
#include "geometry/framing_enums.h"
#include "geometry/point.h"

namespace tavo::devices {

// Settings of a device's horse tracker: how it picks its target horse (ALL or MANUAL; it cannot follow one face)
// and the pan/tilt window of its detections. Immutable; preset commands change it through
// HorseTrackerComponentSettingsPatch.
class HorseTrackerComponentSettings {
 public:
  HorseTrackerComponentSettings();
  // SINGLE is refused with std::invalid_argument; a missing mode becomes ALL, missing limits the full window.
  HorseTrackerComponentSettings(std::optional<db::TrackingMode> trackingMode,
                                std::optional<geometry::BorderLimits> detectionLimits);

  db::TrackingMode trackingMode() const { return trackingMode_; }
  const geometry::BorderLimits& detectionLimits() const { return detectionLimits_; }

  HorseTrackerComponentSettings patched(const db::HorseTrackerComponentSettingsPatch& patch) const;
  HorseTrackerComponentSettings patched(const db::ComponentSettingsPatch& patch) const;
  db::HorseTrackerComponentSettingsPatch toPatch(bool enabled) const;
  HorseTrackerComponentSettings withDetectionLimits(const geometry::BorderLimits& detectionLimits) const;

  bool operator==(const HorseTrackerComponentSettings& other) const;

 private:
  db::TrackingMode trackingMode_;
  geometry::BorderLimits detectionLimits_;
};

std::string toString(const HorseTrackerComponentSettings& settings);

}  // namespace tavo::devices

template <>
struct tavo::db::RecordShape<tavo::devices::HorseTrackerComponentSettings> {
  using T = tavo::devices::HorseTrackerComponentSettings;
  static constexpr std::string_view kName = "HorseTrackerComponentSettings";
  static constexpr auto fields() {
    return std::make_tuple(component("trackingMode", &T::trackingMode),
                           component("detectionLimits", &T::detectionLimits));
  }
};
