/*
 * Converts dimensions to and from their names and maps a dimension plus a camera client to the
 * concrete speed calibrator. The three createCalibrator overloads are told apart by the client's
 * type, while the VISCA variants share one client type and therefore need functions with their own
 * names. Each function takes shared ownership of the client and moves it into the calibrator it
 * returns. A dimension that a kind cannot measure ends in UnsupportedDimensionError, never in a
 * null pointer, so callers need no null check.
 */
#include "calibration/ptz_dimension.h"

#include "ptz/canon/calibration/canon_speed_calibrators.h"
#include "ptz/panasonic/calibration/panasonic_speed_calibrators.h"
#include "ptz/visca/calibration/ndi_speed_calibrators.h"
#include "ptz/visca/calibration/obsbot_speed_calibrators.h"
#include "ptz/visca/calibration/vendor_speed_calibrators.h"

namespace tavo::calibration {

std::string toString(PTZDimension dimension) {
  return std::string(core::enumName(dimension, "PAN"));
}

// The result is optional, so a caller has to deal with the empty case before using the dimension.
std::optional<PTZDimension> dimensionFromName(std::string_view name) {
  return core::enumFromName<PTZDimension>(name);
}

std::unique_ptr<ptz::SpeedCalibrator> createCalibrator(PTZDimension dimension, const std::string& host,
                                                       core::Stopwatch& clock,
                                                       std::shared_ptr<ptz::panasonic::PanasonicPTZClient> client) {
  using namespace ptz::panasonic;
  // Without a default label, the compiler can warn here when PTZDimension gains an enumerator that
  // has no case. The moves of client in several branches do not conflict, since each case returns
  // and at most one of them runs.
  switch (dimension) {
    case PTZDimension::PAN:
      return std::make_unique<PanasonicPanSpeedCalibrator>(clock, host, std::move(client));
    case PTZDimension::TILT:
      return std::make_unique<PanasonicTiltSpeedCalibrator>(clock, host, std::move(client));
    case PTZDimension::ZOOM:
      return std::make_unique<PanasonicZoomSpeedCalibrator>(clock, host, std::move(client));
    case PTZDimension::PRESET_FAST_PAN:
      // Fast and slow presets share one calibrator class and differ only in the speed table passed
      // to it.
      return std::make_unique<PanasonicPresetSpeedCalibrator>(clock, host, std::move(client),
                                                              commands::PresetSpeedTable::FAST);
    case PTZDimension::PRESET_SLOW_PAN:
      return std::make_unique<PanasonicPresetSpeedCalibrator>(clock, host, std::move(client),
                                                              commands::PresetSpeedTable::SLOW);
  }
  // Reached only by a value outside the five cases. Without this throw, such a value would run off
  // the end of a non-void function, which is undefined behaviour.
  throw UnsupportedDimensionError("dimension not supported for Panasonic");
}

std::unique_ptr<ptz::SpeedCalibrator> createCalibrator(PTZDimension dimension, const std::string& host,
                                                       core::Stopwatch& clock,
                                                       std::shared_ptr<ptz::canon::CanonPTZClient> client) {
  using namespace ptz::canon;
  switch (dimension) {
    case PTZDimension::PAN:
      // Each calibrator is given the result of its own newCanonCalibratorExecutor call, so this
      // function passes no executor from one job to the next.
      return std::make_unique<CanonPanSpeedCalibrator>(clock, host, std::move(client), newCanonCalibratorExecutor());
    case PTZDimension::ZOOM:
      return std::make_unique<CanonZoomSpeedCalibrator>(clock, host, std::move(client), newCanonCalibratorExecutor());
    default:
      // Catches TILT and both preset dimensions. The Canon factory has already built its client by
      // then, so a TILT request creates a client, throws here and releases that client during
      // unwinding.
      throw UnsupportedDimensionError("dimension not supported for Canon");
  }
}

// Takes part in overload resolution only with a ViscaClient pointer and a zoom value; the
// Panasonic and Canon overloads have no fourth parameter.
std::unique_ptr<ptz::SpeedCalibrator> createCalibrator(PTZDimension dimension, const std::string& host,
                                                       core::Stopwatch& clock,
                                                       std::shared_ptr<ptz::visca::ViscaClient> client,
                                                       std::int32_t zoom) {
  using namespace ptz::visca;
  switch (dimension) {
    case PTZDimension::PAN:
      return std::make_unique<ViscaPanSpeedCalibrator>(clock, host, std::move(client), zoom);
    case PTZDimension::TILT:
      return std::make_unique<ViscaTiltSpeedCalibrator>(clock, host, std::move(client), zoom);
    case PTZDimension::ZOOM:
      // The zoom argument is dropped here, as this calibrator measures zoom itself; only pan and
      // tilt receive it.
      return std::make_unique<ViscaZoomSpeedCalibrator>(clock, host, std::move(client));
    default:
      throw UnsupportedDimensionError("dimension not supported for Visca");
  }
}

// Differs from the plain VISCA overload in what the calibrators are given: an NDI runtime, shared
// with the caller, and a substring for the source name. ZOOM, which the plain overload accepts, is
// rejected here.
std::unique_ptr<ptz::SpeedCalibrator> createViscaNdiCalibrator(PTZDimension dimension, const std::string& host,
                                                               core::Stopwatch& clock,
                                                               std::shared_ptr<ptz::visca::ViscaClient> client,
                                                               std::int32_t zoom,
                                                               std::shared_ptr<ndi::NdiRuntime> runtime,
                                                               const std::string& ndiSourceNameSubstring) {
  using namespace ptz::visca;
  switch (dimension) {
    case PTZDimension::PAN:
      // Both client and runtime are moved, so the calibrator takes over this call's share of each
      // without another reference count change.
      return std::make_unique<ViscaPanSpeedNdiCalibrator>(clock, host, std::move(client), zoom, std::move(runtime),
                                                          ndiSourceNameSubstring);
    case PTZDimension::TILT:
      return std::make_unique<ViscaTiltSpeedNdiCalibrator>(clock, host, std::move(client), zoom, std::move(runtime),
                                                           ndiSourceNameSubstring);
    default:
      throw UnsupportedDimensionError("dimension not supported for Visca NDI");
  }
}

std::unique_ptr<ptz::SpeedCalibrator> createSonyCalibrator(PTZDimension dimension, const std::string& host,
                                                           core::Stopwatch& clock,
                                                           std::shared_ptr<ptz::visca::ViscaClient> client) {
  // Pan is the only dimension with a Sony calibrator, so a single guard replaces the switch. TILT,
  // for example, throws before the client is moved.
  if (dimension != PTZDimension::PAN) throw UnsupportedDimensionError("dimension not supported for Sony Visca");
  return std::make_unique<ptz::visca::SonyViscaPanSpeedCalibrator>(clock, host, std::move(client));
}

// Takes no zoom, unlike the other VISCA functions that offer pan and tilt, so a caller has no zoom
// value to pass for this kind.
std::unique_ptr<ptz::SpeedCalibrator> createMarshallCalibrator(PTZDimension dimension, const std::string& host,
                                                               core::Stopwatch& clock,
                                                               std::shared_ptr<ptz::visca::ViscaClient> client) {
  using namespace ptz::visca;
  switch (dimension) {
    case PTZDimension::PAN:
      return std::make_unique<MarshallViscaPanSpeedCalibrator>(clock, host, std::move(client));
    case PTZDimension::TILT:
      return std::make_unique<MarshallViscaTiltSpeedCalibrator>(clock, host, std::move(client));
    default:
      throw UnsupportedDimensionError("dimension not supported for Marshall");
  }
}

// speedMode arrives as the enum, whereas CalibrationRequest carries a plain integer ordinal; the
// conversion, and any range check on it, belongs to the caller.
std::unique_ptr<ptz::SpeedCalibrator> createZCamCalibrator(PTZDimension dimension, const std::string& host,
                                                           core::Stopwatch& clock,
                                                           std::shared_ptr<ptz::visca::ViscaClient> client,
                                                           std::int32_t zoom, ptz::visca::SpeedMode speedMode) {
  using namespace ptz::visca;
  switch (dimension) {
    case PTZDimension::PAN:
      // Pan and tilt both receive zoom and speedMode, so a result applies to that combination and
      // not to the camera in general.
      return std::make_unique<ZCamViscaPanSpeedCalibrator>(clock, host, std::move(client), zoom, speedMode);
    case PTZDimension::TILT:
      return std::make_unique<ZCamViscaTiltSpeedCalibrator>(clock, host, std::move(client), zoom, speedMode);
    default:
      throw UnsupportedDimensionError("dimension not supported for Z CAM");
  }
}

// Has the same parameters as the plain VISCA overload, so only the function name selects the
// OBSBOT classes. Calling createCalibrator with the same arguments compiles as well, but builds
// the generic VISCA calibrators.
std::unique_ptr<ptz::SpeedCalibrator> createObsbotCalibrator(PTZDimension dimension, const std::string& host,
                                                             core::Stopwatch& clock,
                                                             std::shared_ptr<ptz::visca::ViscaClient> client,
                                                             std::int32_t zoom) {
  using namespace ptz::visca;
  switch (dimension) {
    case PTZDimension::PAN:
      return std::make_unique<ObsbotViscaPanSpeedCalibrator>(clock, host, std::move(client), zoom);
    case PTZDimension::TILT:
      return std::make_unique<ObsbotViscaTiltSpeedCalibrator>(clock, host, std::move(client), zoom);
    // ZOOM ends up here together with both presets, although the plain VISCA overload has a zoom
    // calibrator. A dimension added to the enum later is also rejected until it gets its own case.
    default:
      throw UnsupportedDimensionError("dimension not supported for OBSBOT");
  }
}

}  // namespace tavo::calibration
