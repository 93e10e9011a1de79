/*
 * Supplies the calibration for each camera model: how raw pan, tilt and zoom positions map to
 * radians, and which speed steps exist. The small models share one class and differ only in the
 * numbers they pass to it, with the view computed from sensor width and focal length. The XL
 * models use a measured view table and separate speed tables instead. createValues() picks the set
 * for a model.
 */
#include "ptz/visca/birddog/birddog_values.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "ptz/visca/state/visca_ptz_state.h"

namespace tavo::ptz::visca::birddog {

namespace {

// 175, 90 and 30 degrees in radians.
constexpr double k175 = 3.0543261909900767;
constexpr double k90 = 1.5707963267948966;
constexpr double k30 = 0.5235987755982988;
constexpr double kZoomRange = ViscaPTZState::kZoomRange;

// The middle point pins raw 0 to angle 0, so the two sides may have different slopes, as with the
// X1 pan range of -14497 to 13709.
core::LinearInterpolator threePoints(double rawLow, double low, double rawHigh, double high) {
  const std::array<double, 3> raw{rawLow, 0, rawHigh};
  const std::array<double, 3> angles{low, 0, high};
  return core::LinearInterpolator(raw, angles);
}

template <std::size_t N>
std::array<double, N> countingTable() {
  // Filled with 1, 2, up to N, so entry 0 holds speed 1.
  std::array<double, N> table{};
  std::iota(table.begin(), table.end(), 1.0);
  return table;
}

// Seventeen points, 1024 apart. The view at the same index falls from about 65.4 degrees at raw 0
// to 2.6 at 16384, so both tables must keep equal length and order.
constexpr std::array<double, 17> kXlZoomRaw{0,    1024,  2048,  3072,  4096,  5120,  6144,  7168, 8192,
                                            9216, 10240, 11264, 12288, 13312, 14336, 15360, 16384};
constexpr std::array<double, 17> kXlFov{1.141345, 1.039174, 0.941362, 0.847429, 0.757047, 0.670049,
                                        0.586423, 0.506313, 0.430021, 0.358006, 0.290882, 0.229422,
                                        0.174554, 0.127363, 0.089093, 0.061141, 0.045064};

}  // namespace

BirdDogFovInterpolator::BirdDogFovInterpolator(double sensorWidth, double minFocalLength, double maxFocalLength)
    : sensorWidth_(sensorWidth), minFocalLength_(minFocalLength), maxFocalLength_(maxFocalLength) {}

double BirdDogFovInterpolator::forward(double raw) const {
  // Focal length grows linearly with raw, and the clamp holds it at the ends for a raw value out
  // of range. For the P100, raw 0 gives 4.56 and a view of about 60.5 degrees, and kZoomRange
  // gives 47 and about 6.5.
  double focal = std::clamp(minFocalLength_ + raw * (maxFocalLength_ - minFocalLength_) / kZoomRange, minFocalLength_,
                            maxFocalLength_);
  return 2 * std::atan(sensorWidth_ / (2 * focal));
}

double BirdDogFovInterpolator::inverse(double fov) const {
  // A view of 0 divides by zero, and the infinite result clamps to the longest focal length, so
  // kZoomRange comes back. The two focal lengths must differ, or the next line divides by zero.
  double focal = std::clamp(sensorWidth_ / (2 * std::tan(fov / 2)), minFocalLength_, maxFocalLength_);
  return (focal - minFocalLength_) * kZoomRange / (maxFocalLength_ - minFocalLength_);
}

// `tiltDown` is passed as a positive angle and negated here: for the P100, raw -505 is 30 degrees
// down and 1117 is 90 up.
SmallBirdDogValues::SmallBirdDogValues(BirdDogFovInterpolator fov, double panRawLeft, double panRawRight,
                                       double tiltRawDown, double tiltRawUp, double tiltDown)
    : fov_(fov),
      pan_(threePoints(panRawLeft, -k175, panRawRight, k175)),
      tilt_(threePoints(tiltRawDown, -tiltDown, tiltRawUp, k90)) {}

std::span<const double> SmallBirdDogValues::getPanSpeeds() const {
  // Static because the returned span only points at the table, which has to outlive the call.
  static const auto table = countingTable<24>();
  return table;
}

std::span<const double> SmallBirdDogValues::getTiltSpeeds() const {
  static const auto table = countingTable<20>();
  return table;
}

// The braces hold sensor width, shortest and longest focal length.
P100Values::P100Values() : SmallBirdDogValues({5.32, 4.56, 47.0}, -3765, 3765, -505, 1117, k30) {}
P200Values::P200Values() : SmallBirdDogValues({5.32, 4.3, 129.0}, -3157, 3159, -473, 1021, k30) {}
X1Values::X1Values() : SmallBirdDogValues({5.83, 5.5, 106.0}, -14497, 13709, -8361, 7121, k90) {}

XLUltraValues::XLUltraValues() : XLUltraValues(xlUltraPanSpeeds(), xlUltraTiltSpeeds()) {}

XLUltraValues::XLUltraValues(const ZoomSpeedTable& pan, const ZoomSpeedTable& tilt)
    : FovDependentCalibrationValues(pan.interpolator(), tilt.interpolator(), 0, static_cast<std::int32_t>(kZoomRange),
                                    0) {}

const core::Bijunction& XLUltraValues::getFovMapping() const {
  static const core::LinearInterpolator mapping(kXlZoomRaw, kXlFov);
  return mapping;
}

const core::LinearInterpolator& XLUltraValues::getPanMapping() const {
  static const auto mapping = threePoints(-2448, -k175, 2448, k175);
  return mapping;
}

const core::LinearInterpolator& XLUltraValues::getTiltMapping() const {
  static const auto mapping = threePoints(-1296, -k90, 1296, k90);
  return mapping;
}

// Passes its own speed tables to the base and defines no other mapping here.
ExtendedXLUltraValues::ExtendedXLUltraValues()
    : XLUltraValues(extendedXlUltraPanSpeeds(), extendedXlUltraTiltSpeeds()) {}

std::string toString(BirdDogModel model) {
  return std::string(core::enumName(model, "?"));
}

bool isXlUltra(BirdDogModel model) {
  return model == BirdDogModel::XL_ULTRA || model == BirdDogModel::XL_ULTRA_LEGACY;
}

std::shared_ptr<CalibrationValues> createValues(BirdDogModel model) {
  switch (model) {
    case BirdDogModel::P100:
      return std::make_shared<P100Values>();
    case BirdDogModel::P200:
      return std::make_shared<P200Values>();
    case BirdDogModel::X1:
      return std::make_shared<X1Values>();
    case BirdDogModel::XL_ULTRA:
      return std::make_shared<ExtendedXLUltraValues>();
    case BirdDogModel::XL_ULTRA_LEGACY:
      return std::make_shared<XLUltraValues>();
  }
  // Reached only by a value outside the enumerators above, which gets the same set as XL_ULTRA.
  return std::make_shared<ExtendedXLUltraValues>();
}

std::optional<BirdDogWhiteBalanceMode> birdDogWhiteBalanceModeFromValue(int value) {
  if (value == 0) return BirdDogWhiteBalanceMode::AUTO;
  if (value == 5) return BirdDogWhiteBalanceMode::MANUAL;
  // Other values, such as 1, have no mode here, so the caller must handle an empty result.
  return std::nullopt;
}

}  // namespace tavo::ptz::visca::birddog
