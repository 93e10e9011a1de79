/*
 * Supplies the camera-specific values: focus records with their equality, hash and text, white
 * balance names, and the conversions between raw camera units and angles. The pan, tilt and field
 * of view mappings are function-local statics, built on first use and shared by all instances, so
 * the references handed out stay valid while the program runs. An ObsbotTail2Values object itself
 * picks the orientation and passes its speed tables to the base class.
 */
#include "ptz/visca/obsbot/obsbot_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "core/java_text.h"

namespace tavo::ptz::visca::obsbot {

namespace {

// Angles in radians: 159.975, 159.9, 88.8 and 62 degrees, in this order.
constexpr double k159975 = 2.7920904708779286;
constexpr double k1599 = 2.790781473938933;
constexpr double k888 = 1.5498523757709646;
constexpr double k620 = 1.0821041362364843;

// Raw 0 is pinned to angle 0, so each side gets its own slope. The raw points must be passed in
// ascending order, negative first.
core::LinearInterpolator threePoints(double rawLow, double low, double rawHigh, double high) {
  const std::array<double, 3> raw{rawLow, 0, rawHigh};
  const std::array<double, 3> angles{low, 0, high};
  return core::LinearInterpolator(raw, angles);
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Folds the high half of the bits into the low half, so 1.0 (0x3FF0000000000000) gives 0x3FF00000.
// Working on the same bits as sameBits keeps equal values on equal hashes.
std::int32_t hashOf(double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  return static_cast<std::int32_t>(bits ^ (bits >> 32));
}

}  // namespace

std::optional<ObsbotAutoFocusTrackMode> obsbotAutoFocusTrackModeFromName(const std::string& name) {
  return focusTrackModeFromName(name);
}

std::shared_ptr<const Focus> obsbotFocusFromState(const FocusState& focus) {
  return std::visit(
      [](const auto& form) -> std::shared_ptr<const Focus> {
        using T = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<T, ManualFocusState>) {
          return std::make_shared<ObsbotManualFocus>(form.position);
        } else if constexpr (std::is_same_v<T, StaticAutoFocusState>) {
          return std::make_shared<StaticObsbotAutoFocus>(form.x, form.y, form.trackMode);
        } else {
          // Takes whatever alternative is left, so a new FocusState form with x, y and trackMode
          // would silently become a continuous focus.
          return std::make_shared<ContinuousObsbotAutoFocus>(form.x, form.y, form.trackMode);
        }
      },
      focus);
}

bool ObsbotManualFocus::equals(const Focus& other) const {
  const auto* same = dynamic_cast<const ObsbotManualFocus*>(&other);
  return same != nullptr && sameBits(position_, same->position_);
}
std::int32_t ObsbotManualFocus::hashCode() const {
  return hashOf(position_);
}
std::string ObsbotManualFocus::toString() const {
  return core::RecordText("ObsbotManualFocus").add("position", position_).str();
}

bool ObsbotPositionalFocus::samePoint(const ObsbotPositionalFocus& other) const {
  return sameBits(x_, other.x_) && sameBits(y_, other.y_) && trackMode_ == other.trackMode_;
}

std::int32_t ObsbotPositionalFocus::pointHash() const {
  std::int32_t hash = hashOf(x_);
  hash = 31 * hash + hashOf(y_);
  return 31 * hash + static_cast<std::int32_t>(trackMode_);
}

std::string ObsbotPositionalFocus::pointText(const char* name) const {
  return core::RecordText(name).add("x", x_).add("y", y_).add("trackMode", ptz::toString(trackMode_)).str();
}

bool StaticObsbotAutoFocus::equals(const Focus& other) const {
  // The cast yields null for a continuous focus, so two records with the same point and track mode
  // still differ when their kinds do.
  const auto* same = dynamic_cast<const StaticObsbotAutoFocus*>(&other);
  return same != nullptr && samePoint(*same);
}

bool ContinuousObsbotAutoFocus::equals(const Focus& other) const {
  const auto* same = dynamic_cast<const ContinuousObsbotAutoFocus*>(&other);
  return same != nullptr && samePoint(*same);
}

std::optional<ObsbotWhiteBalanceMode> obsbotWhiteBalanceModeFromValue(int value) {
  // The cast below relies on the enumerators running from 0 without gaps and on CLOUDY being the
  // last: 6 gives CLOUDY, 7 gives nullopt.
  if (value < 0 || value > static_cast<int>(ObsbotWhiteBalanceMode::CLOUDY)) return std::nullopt;
  return static_cast<ObsbotWhiteBalanceMode>(value);
}

std::string toString(ObsbotWhiteBalanceMode mode) {
  // Indexed by the enumerator's value, so names must keep the order of the enum.
  static constexpr std::array<const char*, 7> kNames{"AUTO",     "DAYLIGHT", "FLUORESCENT", "ONE_PUSH",
                                                     "TUNGSTEN", "MANUAL",   "CLOUDY"};
  return kNames[static_cast<std::size_t>(mode)];
}

double Tail2FovMapping::forward(double raw) const {
  // Zoom divides the tangent of the half angle, not the angle: raw 2000 gives ratio 2 and 2 *
  // atan(0.427), about 46.3 degrees, rather than half of 81.
  double ratio = std::clamp(raw, 1000.0, 12000.0) / 1000.0;
  return 2 * std::atan(kWideHalfTangent / ratio);
}

double Tail2FovMapping::inverse(double fov) const {
  // Fields wider than the wide end are held at raw 1000. A field of zero divides by zero, and the
  // resulting infinity is held at 12000.
  return std::clamp(kWideHalfTangent / std::tan(fov / 2) * 1000.0, 1000.0, 12000.0);
}

ObsbotTail2Values::ObsbotTail2Values(bool upsideDown)
    : ObsbotTail2Values(upsideDown, tail2ViscaPanSpeeds(), tail2ViscaTiltSpeeds()) {}

ObsbotTail2Values::ObsbotTail2Values(bool upsideDown, const ZoomSpeedTable& panSpeeds, const ZoomSpeedTable& tiltSpeeds)
    : FovDependentCalibrationValues(panSpeeds.interpolator(), tiltSpeeds.interpolator(), kMinRawZoom, kMaxRawZoom,
                                    kMinRawZoom),
      upsideDown_(upsideDown) {}

const core::Bijunction& ObsbotTail2Values::getFovMapping() const {
  static const Tail2FovMapping mapping;
  return mapping;
}

// Upside down the same raw points read the angles in reverse order.
const core::LinearInterpolator& ObsbotTail2Values::panMappingFor(bool upsideDown) {
  // Upright, positive raw pan means a negative angle: raw 1066, half of 2132, reads as about
  // -1.395. Hanging, the same raw value reads as about +1.396.
  static const auto upright = threePoints(-2133, k159975, 2132, -k1599);
  static const auto hanging = threePoints(-2133, -k1599, 2132, k159975);
  return upsideDown ? hanging : upright;
}

const core::LinearInterpolator& ObsbotTail2Values::tiltMappingFor(bool upsideDown) {
  // The two sides have different ranges, so turning the camera over swaps the limits as well as
  // the sign: raw 838 is -62 degrees upright and +88.8 hanging.
  static const auto upright = threePoints(-1145, k888, 838, -k620);
  static const auto hanging = threePoints(-1145, -k620, 838, k888);
  return upsideDown ? hanging : upright;
}

ObsbotTail2ValuesWithRESTSpeeds::ObsbotTail2ValuesWithRESTSpeeds(bool upsideDown)
    : ObsbotTail2Values(upsideDown, tail2RestPanSpeeds(), tail2RestTiltSpeeds()) {}

}  // namespace tavo::ptz::visca::obsbot
