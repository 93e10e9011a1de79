/*
 * Defines the settings of five VISCA cameras as immutable values and describes how they are
 * stored. A vendor class adds its own values to the shared ones in ViscaVendorSettings, and its
 * RecordShape names the stored components and the getter for each. ShapedSettings joins class and
 * shape with a component id into the record type that reads and writes JSON and text. The shapes
 * follow the classes because they take pointers to their members, and the record aliases come last
 * so that no record is instantiated before its shape is known.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/controllers/controller_component_settings.h"
#include "components/device_core.h"
#include "devices/shaped_settings.h"
#include "ptz/visca/birddog/birddog_values.h"
#include "ptz/visca/client/commands/visca_commands.h"
#include "ptz/visca/telycam/telycam_values.h"
#include "records/geometry_shapes.h"

namespace tavo::components {

// What the settings of every VISCA vendor hold: where the camera is, its home, the polling period and the
// speed of returns home. Immutable; a polling period of 0 or less (or none) takes the vendor's default, since
// a period of 0 would poll without pause.
class ViscaVendorSettings : public NetworkControllerComponentSettings {
 public:
  // Absent and empty are different values here: a vendor that passes the host through unchanged
  // reports a missing one as nullopt, not as "".
  const std::optional<std::string>& host() const override { return host_; }
  // Empty when no home is set.
  const std::optional<geometry::PTZPosition>& home() const override { return home_; }
  // In milliseconds, and above 0 as long as the vendor's default is.
  std::int32_t stateUpdateIntervalMillis() const { return stateUpdateIntervalMillis_; }
  // Already brought into range by the constructor; an absent speed reads as 1.0, and 0 as 0.01.
  double returnToHomeSpeed() const { return returnToHomeSpeed_; }
  // The same as a component of the stored form, where it may be absent.
  std::optional<double> storedReturnToHomeSpeed() const { return returnToHomeSpeed_; }

 protected:
  // Protected, so settings are made only through a vendor class, which supplies the default period
  // that fits its cameras.
  ViscaVendorSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home,
                      std::int32_t stateUpdateIntervalMillis, std::optional<double> returnToHomeSpeed,
                      std::int32_t defaultInterval);

 private:
  // No setter touches these fields after construction; a change means building a new value, as
  // withHome does in the vendor classes.
  std::optional<std::string> host_;
  std::optional<geometry::PTZPosition> home_;
  // Holds the period after normalising, so a period left out of the JSON comes back as the
  // vendor's number when the settings are written.
  std::int32_t stateUpdateIntervalMillis_;
  double returnToHomeSpeed_;
};

// A BirdDog camera: the model the user chose, base speeds that scale the small models' drives (0 or less
// reads as 1) and the pan-tilt speed accuracy.
class BirdDogControllerSettings final : public ViscaVendorSettings {
 public:
  // Gives an empty host, no home, model XL_ULTRA, accuracy ACCURATE and all speeds at 1.0.
  BirdDogControllerSettings();
  // The parameters stand in the order of the components in the record shape below; keep the two
  // lists in step. The three base speeds share one type, so the compiler would not notice if they
  // were swapped.
  BirdDogControllerSettings(std::optional<std::string> host, std::optional<ptz::visca::birddog::BirdDogModel> model,
                            std::optional<geometry::PTZPosition> home, double basePanSpeed, double baseTiltSpeed,
                            double baseZoomSpeed, std::int32_t stateUpdateIntervalMillis,
                            std::optional<ptz::visca::BirdDogPanTiltSpeedAccuracy> panTiltSpeedAccuracy,
                            std::optional<double> returnToHomeSpeed);

  ptz::visca::birddog::BirdDogModel model() const { return model_; }
  // Never empty, since the constructor has filled in a default. It is optional in type only, to
  // match the constructor's parameter and the stored component, which may be absent.
  std::optional<ptz::visca::birddog::BirdDogModel> storedModel() const { return model_; }
  double basePanSpeed() const { return basePanSpeed_; }
  double baseTiltSpeed() const { return baseTiltSpeed_; }
  double baseZoomSpeed() const { return baseZoomSpeed_; }
  ptz::visca::BirdDogPanTiltSpeedAccuracy panTiltSpeedAccuracy() const { return accuracy_; }
  // Holds a value in every case, for the same reason as storedModel.
  std::optional<ptz::visca::BirdDogPanTiltSpeedAccuracy> storedPanTiltSpeedAccuracy() const { return accuracy_; }

  // Returns a copy that differs in the home alone; nullopt removes the home.
  BirdDogControllerSettings withHome(std::optional<geometry::PTZPosition> home) const;

 private:
  ptz::visca::birddog::BirdDogModel model_;
  // This and the two speeds below are above 0 in every instance, so code that scales by them
  // cannot get a zero or negative factor.
  double basePanSpeed_;
  double baseTiltSpeed_;
  double baseZoomSpeed_;
  ptz::visca::BirdDogPanTiltSpeedAccuracy accuracy_;
};

// Has no settings beyond the shared ones; what sets it apart is its default period of 500 ms.
class MarshallViscaControllerSettings final : public ViscaVendorSettings {
 public:
  MarshallViscaControllerSettings();
  MarshallViscaControllerSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home,
                                  std::int32_t stateUpdateIntervalMillis, std::optional<double> returnToHomeSpeed);
  MarshallViscaControllerSettings withHome(std::optional<geometry::PTZPosition> home) const;
};

// An OBSBOT Tail 2; its HTTP interface is reached at the same host.
class ObsbotViscaControllerSettings final : public ViscaVendorSettings {
 public:
  ObsbotViscaControllerSettings();
  // The host stays absent if none is given, and the flag is taken as it comes; only period and
  // return speed are normalised.
  ObsbotViscaControllerSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home,
                                std::int32_t stateUpdateIntervalMillis, bool isUpsideDown,
                                std::optional<double> returnToHomeSpeed);
  bool isUpsideDown() const { return upsideDown_; }
  ObsbotViscaControllerSettings withHome(std::optional<geometry::PTZPosition> home) const;

 private:
  bool upsideDown_;
};

// Settings with a model of their own: EXPLORE_XE stands in when none is given. An absent host is
// kept absent.
class TelycamViscaControllerSettings final : public ViscaVendorSettings {
 public:
  TelycamViscaControllerSettings();
  TelycamViscaControllerSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home,
                                 std::int32_t stateUpdateIntervalMillis,
                                 std::optional<ptz::visca::telycam::TelycamModel> model,
                                 std::optional<double> returnToHomeSpeed);
  ptz::visca::telycam::TelycamModel model() const { return model_; }
  // Optional for the stored form only; the constructor has already chosen a model.
  std::optional<ptz::visca::telycam::TelycamModel> storedModel() const { return model_; }
  TelycamViscaControllerSettings withHome(std::optional<geometry::PTZPosition> home) const;

 private:
  ptz::visca::telycam::TelycamModel model_;
};

// Stores the same components as Marshall but stays a separate type, which gives it its own
// component id, its own name in the text form and a default period of 250 ms.
class ZCamViscaControllerSettings final : public ViscaVendorSettings {
 public:
  ZCamViscaControllerSettings();
  ZCamViscaControllerSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home,
                              std::int32_t stateUpdateIntervalMillis, std::optional<double> returnToHomeSpeed);
  ZCamViscaControllerSettings withHome(std::optional<geometry::PTZPosition> home) const;
};

}  // namespace tavo::components

namespace tavo::core {

// Gives the enum the names used in JSON and in the text form. Saved settings hold these strings,
// so changing one would make existing settings unreadable under the old name.
template <>
struct EnumNames<ptz::visca::telycam::TelycamModel> {
  using E = ptz::visca::telycam::TelycamModel;
  static constexpr std::string_view kTypeName = "TelycamModel";
  // The array takes its size from the initialiser, so a further model needs only another pair
  // here.
  static constexpr std::array kValues{std::pair{E::EXPLORE_XE, std::string_view("EXPLORE_XE")},
                                      std::pair{E::EXPLORE_SE, std::string_view("EXPLORE_SE")}};
};

}  // namespace tavo::core

namespace tavo::records {

// Ties each stored name to the getter that supplies its value. The order is that of the full
// constructor's parameters and of the text form, where the model comes second, before the home.
template <>
struct RecordShape<components::BirdDogControllerSettings> {
  using T = components::BirdDogControllerSettings;
  static constexpr std::string_view kName = "BirdDogControllerSettings";
  static constexpr auto fields() {
    // Model, accuracy and return speed go through the stored getters because their optional type
    // marks them as components that may be absent. The base speeds are plain doubles, and the
    // constructor turns a 0 or negative one into 1.
    return std::make_tuple(component("host", &T::host), component("model", &T::storedModel),
                           component("home", &T::home), component("basePanSpeed", &T::basePanSpeed),
                           component("baseTiltSpeed", &T::baseTiltSpeed), component("baseZoomSpeed", &T::baseZoomSpeed),
                           component("stateUpdateIntervalMillis", &T::stateUpdateIntervalMillis),
                           component("panTiltSpeedAccuracy", &T::storedPanTiltSpeedAccuracy),
                           component("returnToHomeSpeed", &T::storedReturnToHomeSpeed));
  }
};

template <>
struct RecordShape<components::MarshallViscaControllerSettings> {
  using T = components::MarshallViscaControllerSettings;
  // Appears in front of the bracket in the text form, as in
  // "MarshallViscaControllerSettings[host=, ...]".
  static constexpr std::string_view kName = "MarshallViscaControllerSettings";
  static constexpr auto fields() {
    return std::make_tuple(component("host", &T::host), component("home", &T::home),
                           component("stateUpdateIntervalMillis", &T::stateUpdateIntervalMillis),
                           component("returnToHomeSpeed", &T::storedReturnToHomeSpeed));
  }
};

template <>
struct RecordShape<components::ObsbotViscaControllerSettings> {
  using T = components::ObsbotViscaControllerSettings;
  static constexpr std::string_view kName = "ObsbotViscaControllerSettings";
  static constexpr auto fields() {
    // The flag sits between period and return speed, just as in the constructor.
    return std::make_tuple(component("host", &T::host), component("home", &T::home),
                           component("stateUpdateIntervalMillis", &T::stateUpdateIntervalMillis),
                           component("isUpsideDown", &T::isUpsideDown),
                           component("returnToHomeSpeed", &T::storedReturnToHomeSpeed));
  }
};

template <>
struct RecordShape<components::TelycamViscaControllerSettings> {
  using T = components::TelycamViscaControllerSettings;
  static constexpr std::string_view kName = "TelycamViscaControllerSettings";
  static constexpr auto fields() {
    // Here the model comes after the period, in contrast to BirdDog, because that is where this
    // class's constructor takes it.
    return std::make_tuple(component("host", &T::host), component("home", &T::home),
                           component("stateUpdateIntervalMillis", &T::stateUpdateIntervalMillis),
                           component("model", &T::storedModel),
                           component("returnToHomeSpeed", &T::storedReturnToHomeSpeed));
  }
};

// Lists the same four components as Marshall; the type behind T decides which default period a
// missing or non-positive one receives.
template <>
struct RecordShape<components::ZCamViscaControllerSettings> {
  using T = components::ZCamViscaControllerSettings;
  static constexpr std::string_view kName = "ZCamViscaControllerSettings";
  static constexpr auto fields() {
    return std::make_tuple(component("host", &T::host), component("home", &T::home),
                           component("stateUpdateIntervalMillis", &T::stateUpdateIntervalMillis),
                           component("returnToHomeSpeed", &T::storedReturnToHomeSpeed));
  }
};

}  // namespace tavo::records

namespace tavo::components {

using devices::ShapedSettings;

using BirdDogControllerSettingsRecord = ShapedSettings<BirdDogControllerSettings, ComponentId::CONTROLLER_BIRD_DOG>;
using MarshallViscaControllerSettingsRecord =
    ShapedSettings<MarshallViscaControllerSettings, ComponentId::CONTROLLER_MARSHALL_VISCA>;
using ObsbotViscaControllerSettingsRecord =
    ShapedSettings<ObsbotViscaControllerSettings, ComponentId::CONTROLLER_OBSBOT_VISCA>;
using TelycamViscaControllerSettingsRecord =
    ShapedSettings<TelycamViscaControllerSettings, ComponentId::CONTROLLER_TELYCAM_VISCA>;
using ZCamViscaControllerSettingsRecord =
    ShapedSettings<ZCamViscaControllerSettings, ComponentId::CONTROLLER_Z_CAM_VISCA>;

}  // namespace tavo::components
