/*
 * Brings the settings of camera synchronisation into their allowed ranges and gives them text,
 * comparison and a modified copy. The twelve-argument constructor is the one place where missing
 * components are filled in and numbers limited, and the default constructor delegates to it.
 */
#include "director/cam_sync_director_component_settings.h"

#include <algorithm>

#include "records/settings_clamp.h"

namespace tavo::director {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// Negative values become 0; NaN stays.
double atLeastZero(double value) {
  return value < 0 ? 0.0 : value;
}

}  // namespace

std::string toString(CamSyncBoundingBoxVariant value) {
  return std::string(records::enumName(value));
}

// These defaults differ from the fallbacks for missing components below: a new record has both
// corrections on, TORSO and a margin of 0.13, while absent arguments give corrections off, BODY
// and no margin. Changing one set must not change the other.
CamSyncDirectorComponentSettings::CamSyncDirectorComponentSettings()
    : CamSyncDirectorComponentSettings(std::nullopt, 0.0, 0.0, 0.0, 0.5, true, true, kDefaultSteadyFovThreshold,
                                       CamSyncBoundingBoxVariant::TORSO, 0.13, kThird, false) {}

// The fallback is put in first and the result limited after it: an offsetX of 4.0 becomes pi, an
// absent followSpeed 0.5. The threshold and the margin have a lower bound of 0 but no upper one.
CamSyncDirectorComponentSettings::CamSyncDirectorComponentSettings(
    std::optional<std::int64_t> parentDeviceId, std::optional<double> offsetX, std::optional<double> offsetY,
    std::optional<double> offsetZ, std::optional<double> followSpeed, std::optional<bool> correctPan,
    std::optional<bool> correctTilt, std::optional<double> steadyFovThreshold,
    std::optional<CamSyncBoundingBoxVariant> boundingBoxVariant, std::optional<double> envelopeMarginX,
    std::optional<double> targetCorrectedHeadY, std::optional<bool> syncFocus)
    : parentDeviceId_(parentDeviceId),
      offsetX_(records::clampSetting(offsetX.value_or(0.0), -kPi, kPi)),
      offsetY_(records::clampSetting(offsetY.value_or(0.0), -kHalfPi, kHalfPi)),
      offsetZ_(records::clampSetting(offsetZ.value_or(0.0), -kPi, kPi)),
      followSpeed_(records::clampSetting(followSpeed.value_or(0.5), 0.0, 10.0)),
      correctPan_(correctPan.value_or(false)),
      correctTilt_(correctTilt.value_or(false)),
      steadyFovThreshold_(atLeastZero(steadyFovThreshold.value_or(kDefaultSteadyFovThreshold))),
      boundingBoxVariant_(boundingBoxVariant.value_or(CamSyncBoundingBoxVariant::BODY)),
      envelopeMarginX_(atLeastZero(envelopeMarginX.value_or(0.0))),
      targetCorrectedHeadY_(records::clampSetting(targetCorrectedHeadY.value_or(kThird), 0.1, 0.6)),
      syncFocus_(syncFocus.value_or(false)) {}

CamSyncDirectorComponentSettings CamSyncDirectorComponentSettings::withParentDeviceId(
    std::optional<std::int64_t> parentDeviceId) const {
  CamSyncDirectorComponentSettings copy = *this;
  // Written past the constructor, which is sound because the device id has no range to enforce and
  // the other fields are already normalised.
  copy.parentDeviceId_ = parentDeviceId;
  return copy;
}

bool CamSyncDirectorComponentSettings::operator==(const CamSyncDirectorComponentSettings& other) const {
  return records::sameValue(*this, other);
}

std::string toString(const CamSyncDirectorComponentSettings& settings) {
  return records::toText(settings);
}

}  // namespace tavo::director
