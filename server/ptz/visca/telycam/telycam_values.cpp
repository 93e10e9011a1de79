/*
 * Holds the measured zoom, pan and tilt tables of the two Explore models and turns them into the
 * mappings that the calibration classes return. All angles are in radians. Both models share the
 * raw zoom steps and the pan and tilt mappings and differ in their fields of view.
 */
#include "ptz/visca/telycam/telycam_values.h"

#include <array>
#include <numbers>

namespace tavo::ptz::visca::telycam {

namespace {

// Paired by index with the two field-of-view tables below, so all three must keep the same length
// and order. Raw 1024, for example, belongs to 0.948939 on the XE and 0.909739 on the SE.
constexpr std::array<double, 17> kZoomRaw{0,    1024, 2048, 3072,  4096,  5120,  6144,  7168, 8192,
                                          9216, 10240, 11264, 12288, 13312, 14336, 15360, 16384};
constexpr std::array<double, 17> kXeFov{1.12445,  0.948939, 0.808159, 0.695041, 0.603365,  0.527762,
                                        0.463715, 0.407562, 0.356491, 0.308543, 0.262612,  0.218444,
                                        0.176637, 0.138643, 0.106764, 0.0841557, 0.0748271};
constexpr std::array<double, 17> kSeFov{1.00194,  0.909739, 0.822918, 0.740437, 0.661508,  0.5856,
                                        0.512434, 0.441992, 0.374505, 0.310465, 0.250616,  0.195958,
                                        0.147748, 0.107496, 0.0769684, 0.0581879, 0.0534316};
constexpr std::array<double, 3> kPanRaw{-2448, 0, 2448};
// 170 degrees at 2448 steps, which is 14.4 steps per degree; tilt has the same scale with 1296
// steps for 90 degrees.
constexpr std::array<double, 3> kPanAngles{-2.9670597283903604, 0, 2.9670597283903604};
constexpr std::array<double, 3> kTiltRaw{-1296, 0, 1296};
constexpr std::array<double, 3> kTiltAngles{-std::numbers::pi / 2, 0, std::numbers::pi / 2};

// The mapping is built once, on first use, and lives until the program ends, so the returned
// reference stays valid for both models' values objects.
const core::LinearInterpolator& panMapping() {
  static const core::LinearInterpolator mapping(kPanRaw, kPanAngles);
  return mapping;
}

const core::LinearInterpolator& tiltMapping() {
  static const core::LinearInterpolator mapping(kTiltRaw, kTiltAngles);
  return mapping;
}

}  // namespace

std::string toString(TelycamModel model) {
  return model == TelycamModel::EXPLORE_XE ? "EXPLORE_XE" : "EXPLORE_SE";
}

std::optional<TelycamWhiteBalanceMode> telycamWhiteBalanceModeFromValue(int value) {
  // The cast itself would accept any number, so the range is checked first: 5 gives MANUAL, 6
  // gives nothing. MANUAL has to stay the last mode.
  if (value < 0 || value > static_cast<int>(TelycamWhiteBalanceMode::MANUAL)) return std::nullopt;
  return static_cast<TelycamWhiteBalanceMode>(value);
}

const core::Bijunction& ExploreXEValues::getFovMapping() const {
  static const core::LinearInterpolator mapping(kZoomRaw, kXeFov);
  return mapping;
}
const core::LinearInterpolator& ExploreXEValues::getPanMapping() const {
  return panMapping();
}
const core::LinearInterpolator& ExploreXEValues::getTiltMapping() const {
  return tiltMapping();
}

const core::Bijunction& ExploreSEValues::getFovMapping() const {
  static const core::LinearInterpolator mapping(kZoomRaw, kSeFov);
  return mapping;
}
const core::LinearInterpolator& ExploreSEValues::getPanMapping() const {
  return panMapping();
}
const core::LinearInterpolator& ExploreSEValues::getTiltMapping() const {
  return tiltMapping();
}

}  // namespace tavo::ptz::visca::telycam
