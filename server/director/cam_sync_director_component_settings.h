#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/value_record.h"

namespace tavo::director {

// Which box of a person the follower frames: the whole body, or the torso where the torso box is usable.
enum class CamSyncBoundingBoxVariant { BODY, TORSO };

std::string toString(CamSyncBoundingBoxVariant value);

// Settings of camera synchronisation: the leader device whose tracker and camera the follower copies, the fixed
// angular offset between the two cameras, the follow gain and how the follower frames the leader's persons.
// Immutable; every record passes the normalising constructor. Components a stored record lacks read as the
// records written before they existed had them: corrections off, 12 degrees, BODY, no margin, heads at a
// third, no focus.
class CamSyncDirectorComponentSettings {
 public:
  static constexpr double kDefaultSteadyFovThreshold = 0.20943951023931956;  // 12 degrees
  static constexpr double kThird = 0.3333333333333333;

  // The component's default record.
  CamSyncDirectorComponentSettings();
  CamSyncDirectorComponentSettings(std::optional<std::int64_t> parentDeviceId, std::optional<double> offsetX,
                                   std::optional<double> offsetY, std::optional<double> offsetZ,
                                   std::optional<double> followSpeed, std::optional<bool> correctPan,
                                   std::optional<bool> correctTilt, std::optional<double> steadyFovThreshold,
                                   std::optional<CamSyncBoundingBoxVariant> boundingBoxVariant,
                                   std::optional<double> envelopeMarginX, std::optional<double> targetCorrectedHeadY,
                                   std::optional<bool> syncFocus);

  const std::optional<std::int64_t>& parentDeviceId() const { return parentDeviceId_; }
  double offsetX() const { return offsetX_; }
  double offsetY() const { return offsetY_; }
  double offsetZ() const { return offsetZ_; }
  double followSpeed() const { return followSpeed_; }
  bool correctPan() const { return correctPan_; }
  bool correctTilt() const { return correctTilt_; }
  double steadyFovThreshold() const { return steadyFovThreshold_; }
  CamSyncBoundingBoxVariant boundingBoxVariant() const { return boundingBoxVariant_; }
  double envelopeMarginX() const { return envelopeMarginX_; }
  double targetCorrectedHeadY() const { return targetCorrectedHeadY_; }
  bool syncFocus() const { return syncFocus_; }

  // The stored forms: always present once constructed; absent in a document only.
  std::optional<double> storedOffsetX() const { return offsetX_; }
  std::optional<double> storedOffsetY() const { return offsetY_; }
  std::optional<double> storedOffsetZ() const { return offsetZ_; }
  std::optional<double> storedFollowSpeed() const { return followSpeed_; }
  std::optional<bool> storedCorrectPan() const { return correctPan_; }
  std::optional<bool> storedCorrectTilt() const { return correctTilt_; }
  std::optional<double> storedSteadyFovThreshold() const { return steadyFovThreshold_; }
  std::optional<CamSyncBoundingBoxVariant> storedBoundingBoxVariant() const { return boundingBoxVariant_; }
  std::optional<double> storedEnvelopeMarginX() const { return envelopeMarginX_; }
  std::optional<double> storedTargetCorrectedHeadY() const { return targetCorrectedHeadY_; }
  std::optional<bool> storedSyncFocus() const { return syncFocus_; }

  CamSyncDirectorComponentSettings withParentDeviceId(std::optional<std::int64_t> parentDeviceId) const;

  bool operator==(const CamSyncDirectorComponentSettings& other) const;

 private:
  std::optional<std::int64_t> parentDeviceId_;
  double offsetX_;
  double offsetY_;
  double offsetZ_;
  double followSpeed_;
  bool correctPan_;
  bool correctTilt_;
  double steadyFovThreshold_;
  CamSyncBoundingBoxVariant boundingBoxVariant_;
  double envelopeMarginX_;
  double targetCorrectedHeadY_;
  bool syncFocus_;
};

std::string toString(const CamSyncDirectorComponentSettings& settings);

}  // namespace tavo::director

template <>
struct tavo::records::EnumNames<tavo::director::CamSyncBoundingBoxVariant> {
  using E = tavo::director::CamSyncBoundingBoxVariant;
  static constexpr std::string_view kTypeName = "CamSyncBoundingBoxVariant";
  static constexpr std::array kValues{std::pair{E::BODY, std::string_view("BODY")},
                                      std::pair{E::TORSO, std::string_view("TORSO")}};
};

template <>
struct tavo::records::RecordShape<tavo::director::CamSyncDirectorComponentSettings> {
  using T = tavo::director::CamSyncDirectorComponentSettings;
  static constexpr std::string_view kName = "CamSyncDirectorComponentSettings";
  static constexpr auto fields() {
    return std::make_tuple(
        component("parentDeviceId", &T::parentDeviceId), component("offsetX", &T::storedOffsetX),
        component("offsetY", &T::storedOffsetY), component("offsetZ", &T::storedOffsetZ),
        component("followSpeed", &T::storedFollowSpeed), component("correctPan", &T::storedCorrectPan),
        component("correctTilt", &T::storedCorrectTilt), component("steadyFovThreshold", &T::storedSteadyFovThreshold),
        component("boundingBoxVariant", &T::storedBoundingBoxVariant),
        component("envelopeMarginX", &T::storedEnvelopeMarginX),
        component("targetCorrectedHeadY", &T::storedTargetCorrectedHeadY), component("syncFocus", &T::storedSyncFocus));
  }
};
