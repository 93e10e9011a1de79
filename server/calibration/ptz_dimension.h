/*
 * Names the movement dimensions of a speed calibration and declares the factories that turn a
 * dimension and a camera client into a calibrator. A caller parses a stored name into a dimension,
 * then calls the factory of its camera kind. Panasonic, Canon and generic VISCA are told apart by
 * the client type, while the other VISCA kinds share one client type and so have factories with
 * names of their own. A kind that lacks the dimension answers with UnsupportedDimensionError, not
 * with a null pointer.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/enum_names.h"
#include "core/stopwatch.h"
#include "ptz/speed_calibrator.h"

namespace tavo::ptz::panasonic {
// Forward declarations are enough for the shared pointers in the signatures and keep the client
// headers out of this one. Code that passes a derived client needs the full definition for the
// pointer conversion.
class PanasonicPTZClient;
}
namespace tavo::ptz::canon {
class CanonPTZClient;
}
namespace tavo::ptz::visca {
class ViscaClient;
// Declared without its values, which suffices to pass it by value. The definition must keep the
// same underlying type, int.
enum class SpeedMode;
}  // namespace tavo::ptz::visca
namespace tavo::ndi {
class NdiRuntime;
}

namespace tavo::calibration {

// The movement dimensions a speed calibration measures; written by constant name in settings and files.
enum class PTZDimension { PAN, TILT, ZOOM, PRESET_FAST_PAN, PRESET_SLOW_PAN };

// Written out by hand, so a new enumerator has to be added here, with the size, as well as in
// EnumNames below.
constexpr std::array<PTZDimension, 5> kDimensions{PTZDimension::PAN, PTZDimension::TILT, PTZDimension::ZOOM,
                                                  PTZDimension::PRESET_FAST_PAN, PTZDimension::PRESET_SLOW_PAN};

std::string toString(PTZDimension dimension);
// The exact constant name; nullopt for anything else.
std::optional<PTZDimension> dimensionFromName(std::string_view name);

// A camera kind cannot calibrate the dimension asked for; the job fails with it.
class UnsupportedDimensionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The calibrator of each camera kind for a dimension, built over the kind's client and not yet started, or a
// refusal. Stateless; each call makes a new calibrator.
std::unique_ptr<ptz::SpeedCalibrator> createCalibrator(PTZDimension dimension, const std::string& host,
                                                       core::Stopwatch& clock,
                                                       std::shared_ptr<ptz::panasonic::PanasonicPTZClient> client);
// Each Canon calibrator gets an executor of its own for the state it reads.
std::unique_ptr<ptz::SpeedCalibrator> createCalibrator(PTZDimension dimension, const std::string& host,
                                                       core::Stopwatch& clock,
                                                       std::shared_ptr<ptz::canon::CanonPTZClient> client);
// Builds for PAN, TILT and ZOOM and refuses both preset dimensions.
std::unique_ptr<ptz::SpeedCalibrator> createCalibrator(PTZDimension dimension, const std::string& host,
                                                       core::Stopwatch& clock,
                                                       std::shared_ptr<ptz::visca::ViscaClient> client,
                                                       std::int32_t zoom);
// Builds for PAN and TILT; ZOOM is refused.
std::unique_ptr<ptz::SpeedCalibrator> createViscaNdiCalibrator(PTZDimension dimension, const std::string& host,
                                                               core::Stopwatch& clock,
                                                               std::shared_ptr<ptz::visca::ViscaClient> client,
                                                               std::int32_t zoom,
                                                               std::shared_ptr<ndi::NdiRuntime> runtime,
                                                               const std::string& ndiSourceNameSubstring);
// Builds for PAN and refuses TILT. It takes no zoom position.
std::unique_ptr<ptz::SpeedCalibrator> createSonyCalibrator(PTZDimension dimension, const std::string& host,
                                                           core::Stopwatch& clock,
                                                           std::shared_ptr<ptz::visca::ViscaClient> client);
// Builds for PAN and TILT; ZOOM is refused.
std::unique_ptr<ptz::SpeedCalibrator> createMarshallCalibrator(PTZDimension dimension, const std::string& host,
                                                               core::Stopwatch& clock,
                                                               std::shared_ptr<ptz::visca::ViscaClient> client);
// Builds for PAN and TILT and refuses ZOOM. The calibrator keeps the zoom position and speed mode
// given here and can be asked for both.
std::unique_ptr<ptz::SpeedCalibrator> createZCamCalibrator(PTZDimension dimension, const std::string& host,
                                                           core::Stopwatch& clock,
                                                           std::shared_ptr<ptz::visca::ViscaClient> client,
                                                           std::int32_t zoom, ptz::visca::SpeedMode speedMode);
// Builds for PAN and TILT and refuses the other three dimensions. The calibrator keeps the zoom
// position.
std::unique_ptr<ptz::SpeedCalibrator> createObsbotCalibrator(PTZDimension dimension, const std::string& host,
                                                             core::Stopwatch& clock,
                                                             std::shared_ptr<ptz::visca::ViscaClient> client,
                                                             std::int32_t zoom);

}  // namespace tavo::calibration

namespace tavo::core {

// A specialization has to be declared in a namespace that encloses its primary template, which is
// why the calibration namespace is closed first.
template <>
struct EnumNames<calibration::PTZDimension> {
  static constexpr std::string_view kTypeName = "PTZDimension";
  // The element type and count are deduced from the pairs, which must therefore all have one type:
  // a bare literal would give a pair with a const char pointer. A forgotten enumerator still
  // compiles.
  static constexpr std::array kValues{
      std::pair{calibration::PTZDimension::PAN, std::string_view("PAN")},
      std::pair{calibration::PTZDimension::TILT, std::string_view("TILT")},
      std::pair{calibration::PTZDimension::ZOOM, std::string_view("ZOOM")},
      std::pair{calibration::PTZDimension::PRESET_FAST_PAN, std::string_view("PRESET_FAST_PAN")},
      std::pair{calibration::PTZDimension::PRESET_SLOW_PAN, std::string_view("PRESET_SLOW_PAN")}};
};

}  // namespace tavo::core
