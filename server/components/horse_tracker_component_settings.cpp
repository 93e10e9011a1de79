/*
 * Validates, patches and compares the settings of a horse tracker. Every new value, including
 * those made by patched and withDetectionLimits, goes through the two-argument constructor, so the
 * refusal of SINGLE and the fallbacks for missing fields hold for all of them. Equality and text
 * come from the record shape in the header.
 */
#include "components/horse_tracker_component_settings.h"

#include <stdexcept>

namespace tavo::components {
namespace {

records::TrackingMode checkedMode(std::optional<records::TrackingMode> trackingMode) {
  // An empty optional does not equal SINGLE, so a missing mode passes this check and becomes ALL
  // below.
  if (trackingMode == records::TrackingMode::SINGLE) {
    throw std::invalid_argument("TrackingMode.SINGLE is not supported for HorseTrackerComponentSettings");
  }
  return trackingMode.value_or(records::TrackingMode::ALL);
}

}  // namespace

HorseTrackerComponentSettings::HorseTrackerComponentSettings()
    : HorseTrackerComponentSettings(records::TrackingMode::ALL, geometry::BorderLimits()) {}

HorseTrackerComponentSettings::HorseTrackerComponentSettings(std::optional<records::TrackingMode> trackingMode,
                                                             std::optional<geometry::BorderLimits> detectionLimits)
    : trackingMode_(checkedMode(trackingMode)), detectionLimits_(detectionLimits.value_or(geometry::BorderLimits())) {}

HorseTrackerComponentSettings HorseTrackerComponentSettings::patched(
    const records::HorseTrackerComponentSettingsPatch& patch) const {
  // A field the patch lacks keeps its current value. A patch that carries SINGLE throws in the
  // constructor, and this object stays unchanged.
  return HorseTrackerComponentSettings(patch.trackingMode.value_or(trackingMode_),
                                       patch.detectionLimits.value_or(detectionLimits_));
}

HorseTrackerComponentSettings HorseTrackerComponentSettings::patched(
    const records::ComponentSettingsPatch& patch) const {
  // get_if yields null when the patch belongs to another component kind; that is refused, not
  // ignored.
  const auto* own = std::get_if<records::HorseTrackerComponentSettingsPatch>(&patch);
  if (own == nullptr) {
    throw std::invalid_argument("HorseTrackerComponentSettings cannot take a " +
                                std::string(records::patchType(patch)) + " patch");
  }
  return patched(*own);
}

// The enabled flag is not part of these settings, so the caller supplies it. Both fields are
// filled in, so applying the result replaces both.
records::HorseTrackerComponentSettingsPatch HorseTrackerComponentSettings::toPatch(bool enabled) const {
  return {enabled, trackingMode_, detectionLimits_};
}

HorseTrackerComponentSettings HorseTrackerComponentSettings::withDetectionLimits(
    const geometry::BorderLimits& detectionLimits) const {
  return HorseTrackerComponentSettings(trackingMode_, detectionLimits);
}

bool HorseTrackerComponentSettings::operator==(const HorseTrackerComponentSettings& other) const {
  return records::sameValue(*this, other);
}

std::string toString(const HorseTrackerComponentSettings& settings) {
  return records::toText(settings);
}

}  // namespace tavo::components

// These definitions match the extern declarations in the header; without them, users of the record
// would fail to link.
template class tavo::devices::ShapedSettings<tavo::components::HorseTrackerComponentSettings,
                                             tavo::devices::ComponentId::HORSE_TRACKER>;
template class tavo::devices::shaped_detail::PatchableBase<
    tavo::devices::ShapedSettings<tavo::components::HorseTrackerComponentSettings,
                                  tavo::devices::ComponentId::HORSE_TRACKER>,
    tavo::components::HorseTrackerComponentSettings>;
