/*
 * Holds the person tracker's settings as an immutable value. Patches and limit changes build a new
 * object through the five-argument constructor, so its rules are applied again at each change.
 * Comparison and text come from the record shape declared beside the class, so a field left out of
 * that shape would be missing from both.
 */
#include "components/person_tracker_component_settings.h"

#include <stdexcept>

namespace tavo::components {

PersonTrackerComponentSettings::PersonTrackerComponentSettings()
    : PersonTrackerComponentSettings(records::TrackingMode::ALL, -1, false, false, geometry::BorderLimits()) {}

// The face flag reads `trackingMode_`, so that member must stay declared before it. SINGLE with
// face 4 and a false flag gives true; SINGLE with -1 keeps false.
PersonTrackerComponentSettings::PersonTrackerComponentSettings(std::optional<records::TrackingMode> trackingMode,
                                                               std::int32_t targetFaceId,
                                                               std::optional<bool> reIdEnabled,
                                                               std::optional<bool> faceIdEnabled,
                                                               std::optional<geometry::BorderLimits> detectionLimits)
    : trackingMode_(trackingMode.value_or(records::TrackingMode::ALL)),
      targetFaceId_(targetFaceId),
      reIdEnabled_(reIdEnabled.value_or(false)),
      // Following one face needs face recognition, whatever the flag says.
      faceIdEnabled_(faceIdEnabled.value_or(false) ||
                     (trackingMode_ == records::TrackingMode::SINGLE && targetFaceId != -1)),
      detectionLimits_(detectionLimits.value_or(geometry::BorderLimits())) {}

// Fields absent from the patch keep their present value, including a face flag that the
// constructor switched on. From SINGLE with face 4, a patch setting only the face to -1 leaves
// recognition on; one setting only the flag to false has no effect.
PersonTrackerComponentSettings PersonTrackerComponentSettings::patched(
    const records::PersonTrackerComponentSettingsPatch& patch) const {
  return PersonTrackerComponentSettings(
      patch.trackingMode.value_or(trackingMode_), patch.targetFaceId.value_or(targetFaceId_),
      patch.reIdEnabled.value_or(reIdEnabled_), patch.faceIdEnabled.value_or(faceIdEnabled_),
      patch.detectionLimits.value_or(detectionLimits_));
}

PersonTrackerComponentSettings PersonTrackerComponentSettings::patched(
    const records::ComponentSettingsPatch& patch) const {
  const auto* own = std::get_if<records::PersonTrackerComponentSettingsPatch>(&patch);
  if (own == nullptr) {
    throw std::invalid_argument("PersonTrackerComponentSettings cannot take a " +
                                std::string(records::patchType(patch)) + " patch");
  }
  return patched(*own);
}

// The settings do not hold `enabled`, so the caller supplies it. Every other field is filled in,
// so applying the result overwrites all of them. The values are positional and must follow the
// patch's member order.
records::PersonTrackerComponentSettingsPatch PersonTrackerComponentSettings::toPatch(bool enabled) const {
  return {enabled, trackingMode_, targetFaceId_, reIdEnabled_, faceIdEnabled_, detectionLimits_};
}

PersonTrackerComponentSettings PersonTrackerComponentSettings::withDetectionLimits(
    const geometry::BorderLimits& detectionLimits) const {
  return PersonTrackerComponentSettings(trackingMode_, targetFaceId_, reIdEnabled_, faceIdEnabled_, detectionLimits);
}

bool PersonTrackerComponentSettings::operator==(const PersonTrackerComponentSettings& other) const {
  return records::sameValue(*this, other);
}

std::string toString(const PersonTrackerComponentSettings& settings) {
  return records::toText(settings);
}

}  // namespace tavo::components

// Counterpart of the header's extern declarations: other sources rely on these two instantiations
// when linking.
template class tavo::devices::ShapedSettings<tavo::components::PersonTrackerComponentSettings,
                                             tavo::devices::ComponentId::PERSON_TRACKER>;
template class tavo::devices::shaped_detail::PatchableBase<
    tavo::devices::ShapedSettings<tavo::components::PersonTrackerComponentSettings,
                                  tavo::devices::ComponentId::PERSON_TRACKER>,
    tavo::components::PersonTrackerComponentSettings>;
