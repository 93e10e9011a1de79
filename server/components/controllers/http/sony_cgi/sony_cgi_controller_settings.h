/*
 * Keeps the settings of one Sony camera, login included, with getters and no setters, and lists
 * them for the record code. The field list hands out the real password, which the stored form
 * keeps; the text form goes through maskedText instead, which prints a copy with the password
 * replaced.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "components/controllers/controller_component_settings.h"
#include "devices/shaped_settings.h"
#include "records/geometry_shapes.h"

namespace tavo::components {

// A Sony camera over its HTTP CGI with Digest authentication. The text form never shows the password.
class SonyCGIControllerSettings final : public NetworkControllerComponentSettings {
 public:
  // User and password start as empty strings, not null, so default settings also print
  // "pass=****".
  SonyCGIControllerSettings() : SonyCGIControllerSettings(std::string(), std::nullopt, std::string(), std::string()) {}
  SonyCGIControllerSettings(std::optional<std::string> host, std::optional<geometry::PTZPosition> home,
                            std::optional<std::string> user, std::optional<std::string> pass)
      : host_(std::move(host)), home_(home), user_(std::move(user)), pass_(std::move(pass)) {}

  const std::optional<std::string>& host() const override { return host_; }
  const std::optional<geometry::PTZPosition>& home() const override { return home_; }
  const std::optional<std::string>& user() const { return user_; }
  // The password in the clear, or null if none was given; it should not go into a log.
  const std::optional<std::string>& pass() const { return pass_; }
  SonyCGIControllerSettings withHome(std::optional<geometry::PTZPosition> home) const {
    // Copies the real password, not the mask, so the new object can still log in.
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

}  // namespace tavo::components

namespace tavo::records {

template <>
struct RecordShape<components::SonyCGIControllerSettings> {
  using T = components::SonyCGIControllerSettings;
  static constexpr std::string_view kName = "SonyCGIControllerSettings";
  static constexpr auto fields() {
    // The names are the JSON keys. A masked getter for the password here would put "****" into the
    // stored form and lose the real one.
    return std::make_tuple(component("host", &T::host), component("home", &T::home), component("user", &T::user),
                           component("pass", &T::pass));
  }
};

}  // namespace tavo::records

namespace tavo::components {

using SonyCGIControllerSettingsRecord =
    devices::ShapedSettings<SonyCGIControllerSettings, devices::ComponentId::CONTROLLER_SONY_CGI>;

}  // namespace tavo::components
