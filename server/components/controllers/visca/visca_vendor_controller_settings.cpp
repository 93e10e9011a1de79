/*
 * Normalises the settings of the VISCA vendors while they are constructed, so that the getters can
 * return their fields unchecked. The full constructor of each vendor class passes the shared
 * values to ViscaVendorSettings along with its own default period, then fills in what only that
 * vendor has. Default constructors delegate to the full one. withHome also goes through it, which
 * works because a normalised value passes a second time unchanged.
 */
#include "components/controllers/visca/visca_vendor_controller_settings.h"

namespace tavo::components {

namespace {

using ptz::visca::BirdDogPanTiltSpeedAccuracy;
using ptz::visca::birddog::BirdDogModel;
using ptz::visca::telycam::TelycamModel;

// Polling periods in milliseconds, used both by the default constructors and as the replacement
// for a period of 0 or less. Marshall is polled half as often as the others: 500 ms gives two
// rounds a second, 250 ms gives four.
constexpr std::int32_t kBirdDogInterval = 250;
constexpr std::int32_t kMarshallInterval = 500;
constexpr std::int32_t kObsbotInterval = 250;
constexpr std::int32_t kTelycamInterval = 250;
constexpr std::int32_t kZCamInterval = 250;

// Absent, 0, negative (or NaN) base speeds scale by 1.
double baseSpeed(double speed) {
  // NaN fails every comparison, so asking for "greater than 0" sends it to 1.0; a test for "0 or
  // less" would let it through. There is no upper limit: 3.0 stays 3.0.
  return speed > 0 ? speed : 1.0;
}

}  // namespace

// The default period is stored without a check, so a vendor must pass a positive one. With a
// default of 500, a period of -20 becomes 500 and one of 100 stays 100. A return speed is brought
// into range, for example 2.5 to 1.0.
ViscaVendorSettings::ViscaVendorSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home,
                                         std::int32_t stateUpdateIntervalMillis,
                                         std::optional<double> returnToHomeSpeed, std::int32_t defaultInterval)
    : host_(std::move(host)),
      home_(home),
      // Only an absent period has a default by rule; 0 or below takes it too, since such a period would poll the
      // camera without pause.
      stateUpdateIntervalMillis_(stateUpdateIntervalMillis > 0 ? stateUpdateIntervalMillis : defaultInterval),
      returnToHomeSpeed_(clampReturnToHomeSpeed(returnToHomeSpeed)) {}

// Model and accuracy are passed as absent, which leaves their default values named in one place,
// the full constructor.
BirdDogControllerSettings::BirdDogControllerSettings()
    : BirdDogControllerSettings(std::string(), std::nullopt, std::nullopt, 1.0, 1.0, 1.0, kBirdDogInterval,
                                std::nullopt, 1.0) {}

// BirdDog alone replaces an absent host by an empty string; the other vendors hand the optional on
// as it is. For this class host() therefore holds a value in every case.
BirdDogControllerSettings::BirdDogControllerSettings(std::optional<std::string> host, std::optional<BirdDogModel> model,
                                                     std::optional<geometry::PTZPosition> home, double basePanSpeed,
                                                     double baseTiltSpeed, double baseZoomSpeed,
                                                     std::int32_t stateUpdateIntervalMillis,
                                                     std::optional<BirdDogPanTiltSpeedAccuracy> panTiltSpeedAccuracy,
                                                     std::optional<double> returnToHomeSpeed)
    : ViscaVendorSettings(host.value_or(""), home, stateUpdateIntervalMillis, returnToHomeSpeed, kBirdDogInterval),
      model_(model.value_or(BirdDogModel::XL_ULTRA)),
      basePanSpeed_(baseSpeed(basePanSpeed)),
      baseTiltSpeed_(baseSpeed(baseTiltSpeed)),
      baseZoomSpeed_(baseSpeed(baseZoomSpeed)),
      accuracy_(panTiltSpeedAccuracy.value_or(BirdDogPanTiltSpeedAccuracy::ACCURATE)) {}

// A setting added to the class has to be added to this call too, or a change of home would lose
// it. Passing no home clears the stored one.
BirdDogControllerSettings BirdDogControllerSettings::withHome(std::optional<geometry::PTZPosition> home) const {
  return BirdDogControllerSettings(host(), model_, home, basePanSpeed_, baseTiltSpeed_, baseZoomSpeed_,
                                   stateUpdateIntervalMillis(), accuracy_, returnToHomeSpeed());
}

// The host is an empty string here and not absent, unlike that of a Marshall record read from JSON
// without a host.
MarshallViscaControllerSettings::MarshallViscaControllerSettings()
    : MarshallViscaControllerSettings(std::string(), std::nullopt, kMarshallInterval, 1.0) {}

MarshallViscaControllerSettings::MarshallViscaControllerSettings(std::optional<std::string> host,
                                                                 std::optional<geometry::PTZPosition> home,
                                                                 std::int32_t stateUpdateIntervalMillis,
                                                                 std::optional<double> returnToHomeSpeed)
    : ViscaVendorSettings(std::move(host), home, stateUpdateIntervalMillis, returnToHomeSpeed, kMarshallInterval) {}

MarshallViscaControllerSettings MarshallViscaControllerSettings::withHome(
    std::optional<geometry::PTZPosition> home) const {
  // host() may be absent, and the copy then keeps it absent.
  return MarshallViscaControllerSettings(host(), home, stateUpdateIntervalMillis(), returnToHomeSpeed());
}

ObsbotViscaControllerSettings::ObsbotViscaControllerSettings()
    : ObsbotViscaControllerSettings(std::string(), std::nullopt, kObsbotInterval, false, 1.0) {}

ObsbotViscaControllerSettings::ObsbotViscaControllerSettings(std::optional<std::string> host,
                                                             std::optional<geometry::PTZPosition> home,
                                                             std::int32_t stateUpdateIntervalMillis, bool isUpsideDown,
                                                             std::optional<double> returnToHomeSpeed)
    : ViscaVendorSettings(std::move(host), home, stateUpdateIntervalMillis, returnToHomeSpeed, kObsbotInterval),
      upsideDown_(isUpsideDown) {}

ObsbotViscaControllerSettings ObsbotViscaControllerSettings::withHome(std::optional<geometry::PTZPosition> home) const {
  // The flag and the return speed convert into each other implicitly, so swapping the two
  // arguments would still compile.
  return ObsbotViscaControllerSettings(host(), home, stateUpdateIntervalMillis(), upsideDown_, returnToHomeSpeed());
}

TelycamViscaControllerSettings::TelycamViscaControllerSettings()
    : TelycamViscaControllerSettings(std::string(), std::nullopt, kTelycamInterval, std::nullopt, 1.0) {}

// Once built, the settings no longer tell a model that was left out from EXPLORE_XE chosen by the
// user.
TelycamViscaControllerSettings::TelycamViscaControllerSettings(std::optional<std::string> host,
                                                               std::optional<geometry::PTZPosition> home,
                                                               std::int32_t stateUpdateIntervalMillis,
                                                               std::optional<TelycamModel> model,
                                                               std::optional<double> returnToHomeSpeed)
    : ViscaVendorSettings(std::move(host), home, stateUpdateIntervalMillis, returnToHomeSpeed, kTelycamInterval),
      model_(model.value_or(TelycamModel::EXPLORE_XE)) {}

TelycamViscaControllerSettings TelycamViscaControllerSettings::withHome(
    std::optional<geometry::PTZPosition> home) const {
  // The model follows the period here, whereas BirdDog's constructor takes it right after the
  // host.
  return TelycamViscaControllerSettings(host(), home, stateUpdateIntervalMillis(), model_, returnToHomeSpeed());
}

ZCamViscaControllerSettings::ZCamViscaControllerSettings()
    : ZCamViscaControllerSettings(std::string(), std::nullopt, kZCamInterval, 1.0) {}

// Same parameters as Marshall; the difference is the replacement period, so -20 becomes 250 here
// and 500 there.
ZCamViscaControllerSettings::ZCamViscaControllerSettings(std::optional<std::string> host,
                                                         std::optional<geometry::PTZPosition> home,
                                                         std::int32_t stateUpdateIntervalMillis,
                                                         std::optional<double> returnToHomeSpeed)
    : ViscaVendorSettings(std::move(host), home, stateUpdateIntervalMillis, returnToHomeSpeed, kZCamInterval) {}

ZCamViscaControllerSettings ZCamViscaControllerSettings::withHome(std::optional<geometry::PTZPosition> home) const {
  return ZCamViscaControllerSettings(host(), home, stateUpdateIntervalMillis(), returnToHomeSpeed());
}

}  // namespace tavo::components
