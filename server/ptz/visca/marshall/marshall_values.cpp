/*
 * Supplies the calibration figures of two camera models and the lookups that choose between them.
 * Each mapping is a straight line between two points, with raw camera units on one side and
 * radians on the other, while speeds are 18-step tables. A model id from an identification reply
 * becomes a MarshallModel, whose row in infoOf() leads to the shared values object. Mappings and
 * rows are built on first use and stay until the process ends, so references to them may be kept.
 */
#include "ptz/visca/marshall/marshall_values.h"

#include <array>

namespace tavo::ptz::visca::marshall {

namespace {

// 170, 90 and 30 degrees in radians.
constexpr double k170 = 2.9670597283903604;
constexpr double k90 = 1.5707963267948966;
constexpr double k30 = 0.5235987755982988;

constexpr std::array<double, 2> kZoomRaw{0, 16384};

// Ascending, with the raw speed being the position counted from one: 0.2 lies nearest 0.18931, the
// 15th entry, so panToRawSpeed(0.2) is 15.
constexpr std::array<double, 18> kCv605Pan{0.0145692, 0.0289132, 0.0310837, 0.0311016, 0.0400921, 0.0412235,
                                           0.043541,  0.0476399, 0.0724763, 0.0984177, 0.115118,  0.135586,
                                           0.159439,  0.179463,  0.18931,   0.331442,  0.379167,  0.42178};
constexpr std::array<double, 18> kCv605Tilt{0.00996637, 0.0197362, 0.0233262, 0.0310143, 0.0385841, 0.0463523,
                                            0.0576382,  0.0737847, 0.0883879, 0.107705,  0.130242,  0.140296,
                                            0.190218,   0.20198,   0.232751,  0.27498,   0.286961,  0.338114};
constexpr std::array<double, 18> kCv630Pan{0.0224192, 0.0268762, 0.0347057, 0.0465188, 0.0629581, 0.0846177,
                                           0.111934,  0.145644,  0.186023,  0.232937,  0.280287,  0.367424,
                                           0.40444,   0.442127,  0.496759,  0.640246,  0.658437,  0.677091};
constexpr std::array<double, 18> kCv630Tilt{0.0204425, 0.022764,  0.0271503, 0.0332481, 0.0419756, 0.0535656,
                                            0.0680544, 0.0859545, 0.107353,  0.132068,  0.1607,    0.19218,
                                            0.229379,  0.267717,  0.3076,    0.342055,  0.381565,  0.415794};

// Callers put the smaller raw value first, even where the mapped value falls as the raw one rises.
core::LinearInterpolator line(double rawA, double a, double rawB, double b) {
  const std::array<double, 2> raw{rawA, rawB};
  const std::array<double, 2> values{a, b};
  return core::LinearInterpolator(raw, values);
}

}  // namespace

const core::Bijunction& MarshallCV605Values::getFovMapping() const {
  // Zooming in narrows the view: raw 0 is about 83.7 degrees, raw 16384 about 16.4, and the
  // midpoint 8192 gives 0.8738 radians.
  static const auto mapping = line(kZoomRaw[0], 1.460840583919254, kZoomRaw[1], 0.2867575961026683);
  return mapping;
}
const core::LinearInterpolator& MarshallCV605Values::getPanMapping() const {
  static const auto mapping = line(-2448, -k170, 2448, k170);
  return mapping;
}
const core::LinearInterpolator& MarshallCV605Values::getTiltMapping() const {
  static const auto mapping = line(-1296, -k90, 1296, k90);
  return mapping;
}
std::span<const double> MarshallCV605Values::getPanSpeeds() const {
  return kCv605Pan;
}
std::span<const double> MarshallCV605Values::getTiltSpeeds() const {
  return kCv605Tilt;
}

const core::Bijunction& MarshallCV630Values::getFovMapping() const {
  static const auto mapping = line(kZoomRaw[0], 1.1868238913561442, kZoomRaw[1], 0.061086523819801536);
  return mapping;
}
// 160 raw units to the degree, against 14.4 for the CV605: raw 2448 means 15.3 degrees here but
// 170 there, so positions read with the other model's table are far off.
const core::LinearInterpolator& MarshallCV630Values::getPanMapping() const {
  static const auto mapping = line(-27200, -k170, 27200, k170);
  return mapping;
}
const core::LinearInterpolator& MarshallCV630Values::getTiltMapping() const {
  static const auto mapping = line(-4480, -k30, 14400, k90);
  return mapping;
}
std::span<const double> MarshallCV630Values::getPanSpeeds() const {
  return kCv630Pan;
}
std::span<const double> MarshallCV630Values::getTiltSpeeds() const {
  return kCv630Tilt;
}

const MarshallModelInfo& infoOf(MarshallModel model) {
  static const auto cv630 = std::make_shared<const MarshallCV630Values>();
  // Rows are indexed by the enumerator's number, so they must keep the order of MarshallModel, and
  // a new model needs its row at the same place.
  static const std::array<MarshallModelInfo, 3> models{{
      {MarshallModel::CV_630, "CV630", 0x0513, cv630},
      {MarshallModel::CV_605, "CV605", 0x0610, std::make_shared<const MarshallCV605Values>()},
      {MarshallModel::DEFAULT, "Unknown model", -1, cv630},
  }};
  return models[static_cast<std::size_t>(model)];
}

MarshallModel marshallModelFromViscaId(int modelId) {
  // 0x0610 stops at the CV_605 row; 0x0999 matches none and falls through to DEFAULT.
  for (auto model : {MarshallModel::CV_630, MarshallModel::CV_605, MarshallModel::DEFAULT}) {
    if (infoOf(model).viscaModelId == modelId) return model;
  }
  return MarshallModel::DEFAULT;
}

std::string toString(MarshallModel model) {
  return std::string(core::enumName(model, "?"));
}

std::optional<MarshallWhiteBalanceMode> marshallWhiteBalanceModeFromValue(int value) {
  // The check precedes the cast and relies on WIDE_AUTO staying the last enumerator: 12 is
  // accepted, 13 and -1 give nullopt.
  if (value < 0 || value > static_cast<int>(MarshallWhiteBalanceMode::WIDE_AUTO)) return std::nullopt;
  return static_cast<MarshallWhiteBalanceMode>(value);
}

}  // namespace tavo::ptz::visca::marshall
