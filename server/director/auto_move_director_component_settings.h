/*
 * Holds the values that decide whether, when and how far the camera moves by itself after a
 * preset. Objects are changed by making a new one through patched, and toPatch goes the other way,
 * from settings to a complete patch. The RecordShape at the end pairs each getter with a field
 * name, so a new setting has to be added to the constructor, both patch directions and that list.
 */
#pragma once

#include <optional>
#include <string>

#include "geometry/blocked_axes.h"
#include "geometry/border_limits.h"
#include "geometry/course_path.h"
#include "geometry/course_point.h"
#include "geometry/framing_enums.h"
#include "geometry/point.h"
#include "records/component_settings_patch.h"

namespace tavo::director {

// Settings of the automatic-move director: what follows an applied preset (random moves or a move to a further
// preset), with its delay, speeds and the distance window of candidate presets. Immutable; every record passes the
// normalising constructor. Preset commands change it through AutoMoveDirectorComponentSettingsPatch.
class AutoMoveDirectorComponentSettings {
 public:
  // Preset move speed -1 means "no speed given" to the preset service and passes unchanged.
  static constexpr double kNoPresetMoveSpeed = -1;

  AutoMoveDirectorComponentSettings();
  // Out-of-range numbers are adjusted, not rejected. The two optional arguments fall back to
  // DISABLED and to an empty key.
  AutoMoveDirectorComponentSettings(double delaySeconds, std::optional<geometry::AutoMoveVariant> autoMoveVariant,
                                    double maxPanSpeed, double maxTiltSpeed, double maxZoomSpeed,
                                    double presetMoveMinDistanceDegrees, double presetMoveMaxDistanceDegrees,
                                    bool presetRepeat, double presetMoveSpeed,
                                    std::optional<std::string> presetFilterKey);

  // Between 0 and 600 seconds; not used when a move is triggered as immediate.
  double delaySeconds() const { return delaySeconds_; }
  geometry::AutoMoveVariant autoMoveVariant() const { return autoMoveVariant_; }
  // Speed settings lie between 0 and 1. For random moves this is the width of the range centred on
  // 0, so 0.1 gives pan speeds from -0.05 to 0.05.
  double maxPanSpeed() const { return maxPanSpeed_; }
  double maxTiltSpeed() const { return maxTiltSpeed_; }
  double maxZoomSpeed() const { return maxZoomSpeed_; }
  // In degrees, whereas the director compares positions in radians and converts before use.
  double presetMoveMinDistanceDegrees() const { return presetMoveMinDistanceDegrees_; }
  double presetMoveMaxDistanceDegrees() const { return presetMoveMaxDistanceDegrees_; }
  // When false, a preset that was itself applied automatically does not start another transition,
  // so the chain ends after one step.
  bool presetRepeat() const { return presetRepeat_; }
  // Either kNoPresetMoveSpeed or a value from 0 to 1; callers have to handle the marker before
  // calculating with it.
  double presetMoveSpeed() const { return presetMoveSpeed_; }
  // Names the preset tag whose value has to be the same on the applied preset and on a candidate.
  const std::string& presetFilterKey() const { return presetFilterKey_; }

  AutoMoveDirectorComponentSettings patched(const records::AutoMoveDirectorComponentSettingsPatch& patch) const;
  // Accepts a patch for any component, but throws std::invalid_argument unless it holds this
  // component's type.
  AutoMoveDirectorComponentSettings patched(const records::ComponentSettingsPatch& patch) const;
  records::AutoMoveDirectorComponentSettingsPatch toPatch(bool enabled) const;

  bool operator==(const AutoMoveDirectorComponentSettings& other) const;

 private:
  double delaySeconds_;
  geometry::AutoMoveVariant autoMoveVariant_;
  double maxPanSpeed_;
  double maxTiltSpeed_;
  double maxZoomSpeed_;
  // Has to stay above the maximum: members are initialised in declaration order, and the maximum
  // is clamped against this one.
  double presetMoveMinDistanceDegrees_;
  double presetMoveMaxDistanceDegrees_;
  bool presetRepeat_;
  double presetMoveSpeed_;
  std::string presetFilterKey_;
};

std::string toString(const AutoMoveDirectorComponentSettings& settings);

}  // namespace tavo::director

// Has to be declared before any code that uses the shape of this type, which is why it sits in the
// header beside the class.
template <>
struct tavo::records::RecordShape<tavo::director::AutoMoveDirectorComponentSettings> {
  using T = tavo::director::AutoMoveDirectorComponentSettings;
  static constexpr std::string_view kName = "AutoMoveDirectorComponentSettings";
  // The names are separate strings, so renaming a getter does not rename its field.
  static constexpr auto fields() {
    return std::make_tuple(component("delaySeconds", &T::delaySeconds),
                           component("autoMoveVariant", &T::autoMoveVariant), component("maxPanSpeed", &T::maxPanSpeed),
                           component("maxTiltSpeed", &T::maxTiltSpeed), component("maxZoomSpeed", &T::maxZoomSpeed),
                           component("presetMoveMinDistanceDegrees", &T::presetMoveMinDistanceDegrees),
                           component("presetMoveMaxDistanceDegrees", &T::presetMoveMaxDistanceDegrees),
                           component("presetRepeat", &T::presetRepeat),
                           component("presetMoveSpeed", &T::presetMoveSpeed),
                           component("presetFilterKey", &T::presetFilterKey));
  }
};
