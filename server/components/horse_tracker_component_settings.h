#pragma once

#include <optional>
#include <string>

#include "devices/shaped_settings.h"
#include "geometry/blocked_axes.h"
#include "geometry/border_limits.h"
#include "geometry/course_path.h"
#include "geometry/course_point.h"
#include "geometry/framing_enums.h"
#include "geometry/point.h"
#include "records/component_settings_patch.h"
#include "records/geometry_shapes.h"
#include "records/tracking_mode.h"

namespace tavo::components {

// Settings of a device's horse tracker: how it picks its target horse (ALL or MANUAL; it cannot follow one face)
// and the pan/tilt window of its detections. Immutable; preset commands change it through
// HorseTrackerComponentSettingsPatch.
class HorseTrackerComponentSettings {
 public:
  HorseTrackerComponentSettings();
  // SINGLE is refused with std::invalid_argument; a missing mode becomes ALL, missing limits the full window.
  HorseTrackerComponentSettings(std::optional<records::TrackingMode> trackingMode,
                                std::optional<geometry::BorderLimits> detectionLimits);

  records::TrackingMode trackingMode() const { return trackingMode_; }
  const geometry::BorderLimits& detectionLimits() const { return detectionLimits_; }
  // The same as components of the stored form, where a document may lack them.
  std::optional<records::TrackingMode> storedTrackingMode() const { return trackingMode_; }
  std::optional<geometry::BorderLimits> storedDetectionLimits() const { return detectionLimits_; }

  HorseTrackerComponentSettings patched(const records::HorseTrackerComponentSettingsPatch& patch) const;
  HorseTrackerComponentSettings patched(const records::ComponentSettingsPatch& patch) const;
  records::HorseTrackerComponentSettingsPatch toPatch(bool enabled) const;
  HorseTrackerComponentSettings withDetectionLimits(const geometry::BorderLimits& detectionLimits) const;

  bool operator==(const HorseTrackerComponentSettings& other) const;

 private:
  records::TrackingMode trackingMode_;
  geometry::BorderLimits detectionLimits_;
};

std::string toString(const HorseTrackerComponentSettings& settings);

}  // namespace tavo::components

template <>
struct tavo::records::RecordShape<tavo::components::HorseTrackerComponentSettings> {
  using T = tavo::components::HorseTrackerComponentSettings;
  static constexpr std::string_view kName = "HorseTrackerComponentSettings";
  static constexpr auto fields() {
    return std::make_tuple(component("trackingMode", &T::storedTrackingMode),
                           component("detectionLimits", &T::storedDetectionLimits));
  }
};

namespace tavo::components {

using HorseTrackerComponentSettingsRecord =
    devices::ShapedSettings<HorseTrackerComponentSettings, devices::ComponentId::HORSE_TRACKER>;

}  // namespace tavo::components

// Compiled once, in horse_tracker_component_settings.cpp: the record's JSON, text and hash code are not small.
extern template class tavo::devices::ShapedSettings<tavo::components::HorseTrackerComponentSettings,
                                                    tavo::devices::ComponentId::HORSE_TRACKER>;
extern template class tavo::devices::shaped_detail::PatchableBase<
    tavo::devices::ShapedSettings<tavo::components::HorseTrackerComponentSettings,
                                  tavo::devices::ComponentId::HORSE_TRACKER>,
    tavo::components::HorseTrackerComponentSettings>;
