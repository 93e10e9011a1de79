/*
 * Holds the P2-R1 calibration tables and turns white-balance codes into modes. The tables pair raw
 * camera units with radians point by point, and each mapping getter wraps one pair in an
 * interpolator that all instances share.
 */
#include "ptz/visca/zcam/zcam_values.h"

#include <array>

namespace tavo::ptz::visca::zcam {

namespace {

constexpr std::array<double, 17> kZoomRaw{0,    1024,  2048,  3072,  4096,  5120,  6144,  7168, 8192,
                                          9216, 10240, 11264, 12288, 13312, 14336, 15360, 16384};
constexpr std::array<double, 17> kFov{0.867582, 0.708909, 0.583464,  0.485121,  0.408396, 0.348455,
                                      0.301104, 0.262797, 0.230632,  0.202351,  0.176342, 0.151638,
                                      0.127916, 0.105499, 0.0853541, 0.0690935, 0.0589744};
constexpr std::array<double, 3> kPanRaw{-17500, 0, 17500};
constexpr std::array<double, 3> kPanAngles{-3.0543261909900767, 0, 3.0543261909900767};
constexpr std::array<double, 3> kTiltRaw{-3000, 0, 21000};
constexpr std::array<double, 3> kTiltAngles{-0.5235987755982988, 0, 3.6651914291880923};
constexpr std::array<double, 30> kSpeeds{
    0.00173776, 0.00347764, 0.00867711, 0.0121369, 0.0155958, 0.0190595, 0.0225148, 0.0259677, 0.0294864, 0.0328855,
    0.0504906,  0.0542037,  0.0577702,  0.0679662, 0.0804885, 0.089354,  0.100512,  0.111067,  0.126019,  0.151533,
    0.168887,   0.204203,   0.248122,   0.293369,  0.34685,   0.461136,  0.567055,  0.657943,  0.790898,  0.91871};

}  // namespace

std::optional<ZCamWhiteBalanceMode> zCamWhiteBalanceModeFromValue(int value) {
  switch (value) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
    case 32:
      return static_cast<ZCamWhiteBalanceMode>(value);
    // A code without an enumerator, such as 4, yields no value rather than an enum value that has
    // no name.
    default:
      return std::nullopt;
  }
}

std::string toString(ZCamWhiteBalanceMode mode) {
  return std::string(core::enumName(mode, "?"));
}

const core::Bijunction& P2R1Values::getFovMapping() const {
  // Built on the first call, thread-safely, and kept until the program ends, so the returned
  // reference outlives the P2R1Values object.
  static const core::LinearInterpolator mapping(kZoomRaw, kFov);
  return mapping;
}

const core::LinearInterpolator& P2R1Values::getPanMapping() const {
  static const core::LinearInterpolator mapping(kPanRaw, kPanAngles);
  return mapping;
}

const core::LinearInterpolator& P2R1Values::getTiltMapping() const {
  static const core::LinearInterpolator mapping(kTiltRaw, kTiltAngles);
  return mapping;
}

std::span<const double> P2R1Values::getPanSpeeds() const {
  return kSpeeds;
}

}  // namespace tavo::ptz::visca::zcam
