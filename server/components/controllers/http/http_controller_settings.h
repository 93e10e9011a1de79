/*
 * Holds the settings of four camera controllers and lists their fields for the record code. The
 * classes have getters but no setters; a new home comes from withHome, which returns a new object
 * and leaves the old one as it was. Defaults for a port, period or speed are settled at
 * construction, so their getters return plain numbers. Each RecordShape specialization pairs field
 * names with getters, and the aliases at the end join each class to its component id. The
 * specializations stand ahead of the aliases because each must be declared before any use that
 * instantiates it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "components/controllers/controller_component_settings.h"
#include "devices/shaped_settings.h"
#include "records/geometry_shapes.h"

namespace tavo::devices {

// A Panasonic AW camera over its HTTP CGI. A polling period of 0 or less (or none) reads as 40 ms: a
// fixed-rate period of 0 would spin.
class PanasonicControllerSettings final : public NetworkControllerComponentSettings {
 public:
  static constexpr std::int32_t kDefaultUpdateTimeMillis = 40;

  PanasonicControllerSettings();
  // An absent speed is allowed here but not in the field, which is a plain double, so the
  // constructor has to settle on a number. The period is a plain integer, so a missing one must
  // become a number before this call.
  PanasonicControllerSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home,
                              bool focusAfterPositionChange, std::int32_t updateTimeMillis,
                              std::optional<double> returnToHomeSpeed);

  const std::optional<std::string>& host() const override { return host_; }
  const std::optional<geometry::PTZPosition>& home() const override { return home_; }
  bool focusAfterPositionChange() const { return focusAfterPositionChange_; }
  std::int32_t updateTimeMillis() const { return updateTimeMillis_; }
  double returnToHomeSpeed() const { return returnToHomeSpeed_; }
  // The settled speed, in the optional type of the constructor's parameter, for the field list
  // below. It always holds a value, even when the settings were built with none.
  std::optional<double> storedReturnToHomeSpeed() const { return returnToHomeSpeed_; }
  PanasonicControllerSettings withHome(std::optional<geometry::PTZPosition> home) const;

 private:
  std::optional<std::string> host_;
  std::optional<geometry::PTZPosition> home_;
  bool focusAfterPositionChange_;
  std::int32_t updateTimeMillis_;
  double returnToHomeSpeed_;
};

class CanonControllerSettings final : public NetworkControllerComponentSettings {
 public:
  // The default host is present but empty while home is null, so code that looks for a missing
  // host must handle both null and empty.
  CanonControllerSettings() : CanonControllerSettings(std::string(), std::nullopt) {}
  CanonControllerSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home)
      : host_(std::move(host)), home_(home) {}

  const std::optional<std::string>& host() const override { return host_; }
  const std::optional<geometry::PTZPosition>& home() const override { return home_; }
  // The braces call the two-argument constructor, which therefore cannot be made explicit without
  // breaking this line.
  CanonControllerSettings withHome(std::optional<geometry::PTZPosition> home) const { return {host_, home}; }

 private:
  std::optional<std::string> host_;
  std::optional<geometry::PTZPosition> home_;
};

// A Sony camera over its HTTP CGI with Digest authentication. The text form never shows the password.
class SonyCGIControllerSettings final : public NetworkControllerComponentSettings {
 public:
  // Host, user and password start as empty strings rather than null; only home starts as null.
  SonyCGIControllerSettings() : SonyCGIControllerSettings(std::string(), std::nullopt, std::string(), std::string()) {}
  SonyCGIControllerSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home,
                            std::optional<std::string> user, std::optional<std::string> pass)
      : host_(std::move(host)), home_(home), user_(std::move(user)), pass_(std::move(pass)) {}

  const std::optional<std::string>& host() const override { return host_; }
  const std::optional<geometry::PTZPosition>& home() const override { return home_; }
  const std::optional<std::string>& user() const { return user_; }
  // Gives the password in the clear; anything printed should go through maskedText.
  const std::optional<std::string>& pass() const { return pass_; }
  SonyCGIControllerSettings withHome(std::optional<geometry::PTZPosition> home) const {
    // Carries user and password over, so a change of home keeps the login.
    return {host_, home, user_, pass_};
  }
  // The text form with "****" for a password.
  std::string maskedText() const;

 private:
  std::optional<std::string> host_;
  std::optional<geometry::PTZPosition> home_;
  std::optional<std::string> user_;
  std::optional<std::string> pass_;
};

// The virtual camera of an Unreal Engine scene: the engine's remote-control port on the local host.
class UnrealEngineControllerSettings final : public ControllerComponentSettings {
 public:
  static constexpr std::int32_t kDefaultPort = 30010;

  UnrealEngineControllerSettings() : UnrealEngineControllerSettings(kDefaultPort, std::nullopt) {}
  // No port reads as 30010.
  UnrealEngineControllerSettings(std::optional<std::int32_t> port, std::optional<geometry::PTZPosition> home)
      : port_(port.value_or(kDefaultPort)), home_(home) {}

  std::int32_t port() const { return port_; }
  // Wraps the settled port for the field list below, so it is never empty: settings built with no
  // port give 30010 here, not null.
  std::optional<std::int32_t> storedPort() const { return port_; }
  const std::optional<geometry::PTZPosition>& home() const override { return home_; }
  // Passes the settled port on, which value_or in the constructor then keeps: 30020 stays 30020.
  UnrealEngineControllerSettings withHome(std::optional<geometry::PTZPosition> home) const { return {port_, home}; }

 private:
  std::int32_t port_;
  std::optional<geometry::PTZPosition> home_;
};

}  // namespace tavo::devices

namespace tavo::records {

template <>
struct RecordShape<devices::PanasonicControllerSettings> {
  using T = devices::PanasonicControllerSettings;
  static constexpr std::string_view kName = "PanasonicControllerSettings";
  static constexpr auto fields() {
    // The entries follow the order of the constructor's parameters. The speed goes through
    // storedReturnToHomeSpeed, whose optional type matches its parameter, where returnToHomeSpeed
    // gives a plain double.
    return std::make_tuple(component("host", &T::host), component("home", &T::home),
                           component("focusAfterPositionChange", &T::focusAfterPositionChange),
                           component("updateTimeMillis", &T::updateTimeMillis),
                           component("returnToHomeSpeed", &T::storedReturnToHomeSpeed));
  }
};

template <>
struct RecordShape<devices::CanonControllerSettings> {
  using T = devices::CanonControllerSettings;
  static constexpr std::string_view kName = "CanonControllerSettings";
  // Both getters give optionals, so a null host or home reaches the record code as null, not as a
  // default.
  static constexpr auto fields() { return std::make_tuple(component("host", &T::host), component("home", &T::home)); }
};

template <>
struct RecordShape<devices::SonyCGIControllerSettings> {
  using T = devices::SonyCGIControllerSettings;
  static constexpr std::string_view kName = "SonyCGIControllerSettings";
  static constexpr auto fields() {
    // The password is listed with its plain getter, so code that walks these fields sees the real
    // one; masking belongs to maskedText alone.
    return std::make_tuple(component("host", &T::host), component("home", &T::home), component("user", &T::user),
                           component("pass", &T::pass));
  }
};

template <>
struct RecordShape<devices::UnrealEngineControllerSettings> {
  using T = devices::UnrealEngineControllerSettings;
  static constexpr std::string_view kName = "UnrealEngineControllerSettings";
  static constexpr auto fields() {
    // Unlike port, storedPort has the optional type of the constructor's first parameter.
    return std::make_tuple(component("port", &T::storedPort), component("home", &T::home));
  }
};

}  // namespace tavo::records

namespace tavo::devices {

using PanasonicControllerSettingsRecord = ShapedSettings<PanasonicControllerSettings, ComponentId::CONTROLLER_PANASONIC>;
using CanonControllerSettingsRecord = ShapedSettings<CanonControllerSettings, ComponentId::CONTROLLER_CANON>;
using SonyCGIControllerSettingsRecord = ShapedSettings<SonyCGIControllerSettings, ComponentId::CONTROLLER_SONY_CGI>;
using UnrealEngineControllerSettingsRecord =
    ShapedSettings<UnrealEngineControllerSettings, ComponentId::CONTROLLER_UNREAL_ENGINE>;

}  // namespace tavo::devices
