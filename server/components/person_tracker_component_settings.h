#pragma once

#include <cstdint>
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

// Settings of a device's person tracker: how it picks its target, re-identification and face recognition, and the
// pan/tilt window outside of which detections are ignored. Immutable; every record passes the normalising
// constructor. Preset commands change it through PersonTrackerComponentSettingsPatch.
class PersonTrackerComponentSettings {
 public:
  // The defaults: ALL, no face (-1), both recognitions off, no detection limit.
  PersonTrackerComponentSettings();
  // A missing mode becomes ALL, missing flags false; SINGLE with a face id other than -1 switches face
  // recognition on; missing limits become the full window.
  PersonTrackerComponentSettings(std::optional<records::TrackingMode> trackingMode, std::int32_t targetFaceId,
                                 std::optional<bool> reIdEnabled, std::optional<bool> faceIdEnabled,
                                 std::optional<geometry::BorderLimits> detectionLimits);

  records::TrackingMode trackingMode() const { return trackingMode_; }
  std::int32_t targetFaceId() const { return targetFaceId_; }
  bool reIdEnabled() const { return reIdEnabled_; }
  bool faceIdEnabled() const { return faceIdEnabled_; }
  const geometry::BorderLimits& detectionLimits() const { return detectionLimits_; }
  // The same as components of the stored form, where a document may lack them.
  std::optional<records::TrackingMode> storedTrackingMode() const { return trackingMode_; }
  std::optional<geometry::BorderLimits> storedDetectionLimits() const { return detectionLimits_; }

  PersonTrackerComponentSettings patched(const records::PersonTrackerComponentSettingsPatch& patch) const;
  // Only a patch of this kind fits; another kind is refused with std::invalid_argument.
  PersonTrackerComponentSettings patched(const records::ComponentSettingsPatch& patch) const;
  records::PersonTrackerComponentSettingsPatch toPatch(bool enabled) const;
  PersonTrackerComponentSettings withDetectionLimits(const geometry::BorderLimits& detectionLimits) const;

  bool operator==(const PersonTrackerComponentSettings& other) const;

 private:
  records::TrackingMode trackingMode_;
  std::int32_t targetFaceId_;
  bool reIdEnabled_;
  bool faceIdEnabled_;
  geometry::BorderLimits detectionLimits_;
};

std::string toString(const PersonTrackerComponentSettings& settings);

}  // namespace tavo::components

template <>
struct tavo::records::RecordShape<tavo::components::PersonTrackerComponentSettings> {
  using T = tavo::components::PersonTrackerComponentSettings;
  static constexpr std::string_view kName = "PersonTrackerComponentSettings";
  static constexpr auto fields() {
    return std::make_tuple(component("trackingMode", &T::storedTrackingMode),
                           component("targetFaceId", &T::targetFaceId), component("reIdEnabled", &T::reIdEnabled),
                           component("faceIdEnabled", &T::faceIdEnabled),
                           component("detectionLimits", &T::storedDetectionLimits));
  }
};

namespace tavo::components {

using PersonTrackerComponentSettingsRecord =
    devices::ShapedSettings<PersonTrackerComponentSettings, devices::ComponentId::PERSON_TRACKER>;

}  // namespace tavo::components

// Compiled once, in person_tracker_component_settings.cpp: the record's JSON, text and hash code are not small.
extern template class tavo::devices::ShapedSettings<tavo::components::PersonTrackerComponentSettings,
                                                    tavo::devices::ComponentId::PERSON_TRACKER>;
extern template class tavo::devices::shaped_detail::PatchableBase<
    tavo::devices::ShapedSettings<tavo::components::PersonTrackerComponentSettings,
                                  tavo::devices::ComponentId::PERSON_TRACKER>,
    tavo::components::PersonTrackerComponentSettings>;
