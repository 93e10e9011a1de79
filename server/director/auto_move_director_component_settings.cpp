/*
 * Builds, patches and compares the settings of the automatic-move director. Every route to a new
 * object, whether defaults, explicit values or a patch, ends in the one constructor that forces
 * values into range, so other code can rely on the ranges without checking again. Comparison and
 * text output are handed to the records helpers.
 */
#include "director/auto_move_director_component_settings.h"

#include <stdexcept>

#include "records/settings_clamp.h"

namespace tavo::director {

// The defaults: one second of delay, automatic moves off, speeds of 0.1 and a distance window of 2
// to 20 degrees.
AutoMoveDirectorComponentSettings::AutoMoveDirectorComponentSettings()
    : AutoMoveDirectorComponentSettings(1.0, geometry::AutoMoveVariant::DISABLED, 0.1, 0.1, 0.1, 2.0, 20.0, true, 0.1,
                                        "") {}

// A missing variant means DISABLED. The upper distance is clamped against the already clamped
// lower one, so the lower member has to be declared first: a window of 30 to 20 becomes 30 to 30.
// The preset speed is compared with -1 before clamping, which would otherwise turn that marker
// into 0.
AutoMoveDirectorComponentSettings::AutoMoveDirectorComponentSettings(
    double delaySeconds, std::optional<geometry::AutoMoveVariant> autoMoveVariant, double maxPanSpeed,
    double maxTiltSpeed, double maxZoomSpeed, double presetMoveMinDistanceDegrees, double presetMoveMaxDistanceDegrees,
    bool presetRepeat, double presetMoveSpeed, std::optional<std::string> presetFilterKey)
    : delaySeconds_(records::clampSetting(delaySeconds, 0.0, 600.0)),
      autoMoveVariant_(autoMoveVariant.value_or(geometry::AutoMoveVariant::DISABLED)),
      maxPanSpeed_(records::clampSetting(maxPanSpeed, 0.0, 1.0)),
      maxTiltSpeed_(records::clampSetting(maxTiltSpeed, 0.0, 1.0)),
      maxZoomSpeed_(records::clampSetting(maxZoomSpeed, 0.0, 1.0)),
      presetMoveMinDistanceDegrees_(records::clampSetting(presetMoveMinDistanceDegrees, 0.0, 360.0)),
      // The window never closes below its own minimum.
      presetMoveMaxDistanceDegrees_(
          records::clampSetting(presetMoveMaxDistanceDegrees, presetMoveMinDistanceDegrees_, 360.0)),
      presetRepeat_(presetRepeat),
      presetMoveSpeed_(presetMoveSpeed == kNoPresetMoveSpeed ? presetMoveSpeed
                                                             : records::clampSetting(presetMoveSpeed, 0.0, 1.0)),
      presetFilterKey_(presetFilterKey.value_or("")) {}

// Fields absent from the patch keep their present value, and this object stays unchanged. The
// merged values are normalised together: raising only the minimum to 40 on a window of 2 to 20
// gives 40 to 40. The patch's enabled flag has no place in these settings and is not read here.
AutoMoveDirectorComponentSettings AutoMoveDirectorComponentSettings::patched(
    const records::AutoMoveDirectorComponentSettingsPatch& patch) const {
  return AutoMoveDirectorComponentSettings(
      patch.delaySeconds.value_or(delaySeconds_), patch.autoMoveVariant.value_or(autoMoveVariant_),
      patch.maxPanSpeed.value_or(maxPanSpeed_), patch.maxTiltSpeed.value_or(maxTiltSpeed_),
      patch.maxZoomSpeed.value_or(maxZoomSpeed_),
      patch.presetMoveMinDistanceDegrees.value_or(presetMoveMinDistanceDegrees_),
      patch.presetMoveMaxDistanceDegrees.value_or(presetMoveMaxDistanceDegrees_),
      patch.presetRepeat.value_or(presetRepeat_), patch.presetMoveSpeed.value_or(presetMoveSpeed_),
      patch.presetFilterKey.value_or(presetFilterKey_));
}

AutoMoveDirectorComponentSettings AutoMoveDirectorComponentSettings::patched(
    const records::ComponentSettingsPatch& patch) const {
  const auto* own = std::get_if<records::AutoMoveDirectorComponentSettingsPatch>(&patch);
  // A patch meant for another component is an error and not an empty change, so a misrouted
  // command shows up at once.
  if (own == nullptr) {
    throw std::invalid_argument("AutoMoveDirectorComponentSettings cannot take a " +
                                std::string(records::patchType(patch)) + " patch");
  }
  return patched(*own);
}

// Fills every field, so applying the result to any other settings of this type reproduces this
// one. The values are matched by position, and several neighbours are doubles, so a changed order
// would swap them without a compile error. The caller supplies enabled because it isn't stored
// here.
records::AutoMoveDirectorComponentSettingsPatch AutoMoveDirectorComponentSettings::toPatch(bool enabled) const {
  return {enabled,
          delaySeconds_,
          autoMoveVariant_,
          maxPanSpeed_,
          maxTiltSpeed_,
          maxZoomSpeed_,
          presetMoveMinDistanceDegrees_,
          presetMoveMaxDistanceDegrees_,
          presetRepeat_,
          presetMoveSpeed_,
          presetFilterKey_};
}

bool AutoMoveDirectorComponentSettings::operator==(const AutoMoveDirectorComponentSettings& other) const {
  return records::sameValue(*this, other);
}

std::string toString(const AutoMoveDirectorComponentSettings& settings) {
  return records::toText(settings);
}

}  // namespace tavo::director
