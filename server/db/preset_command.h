#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/component_settings_patch.h"
#include "records/value_record.h"

// The steps of a preset: each prepares one device (camera position, camera gain, or a component's settings). The
// preset service replays them in list order; the stored preset keeps them as one JSON array. Commands check
// nothing on construction: the preset service reports what it cannot execute.
namespace tavo::db {

// "CAMPOS": move the camera to an absolute position; `zoom` is the horizontal field of view, all in radians.
struct MoveCameraToPositionPresetCommand {
  std::optional<std::int64_t> deviceId{};
  std::optional<double> pan{};
  std::optional<double> tilt{};
  std::optional<double> zoom{};

  bool operator==(const MoveCameraToPositionPresetCommand& other) const;
};

// "CAMGAIN": set the camera gain, in the unit of the camera-control gain operations.
struct SetCameraGainPresetCommand {
  std::optional<std::int64_t> deviceId{};
  std::optional<double> gain{};

  bool operator==(const SetCameraGainPresetCommand& other) const;
};

// "COMPSET": merge a settings patch into one component of the device.
struct ChangeComponentSettingsCommand {
  std::optional<std::int64_t> deviceId{};
  std::optional<records::ComponentSettingsPatch> settings{};

  bool operator==(const ChangeComponentSettingsCommand& other) const;
};

// A command of any kind, chosen in JSON by the discriminator "type". Equal commands are of the same kind with
// equal components (NaN equals NaN, 0.0 differs from -0.0); std::hash agrees.
using PresetCommand =
    std::variant<MoveCameraToPositionPresetCommand, SetCameraGainPresetCommand, ChangeComponentSettingsCommand>;

// A command kind that names the device it acts on.
template <class T>
concept ReferencesDevice = requires(const T& command) {
  { command.deviceId } -> std::convertible_to<std::optional<std::int64_t>>;
};

// Whether the command's kind names a device at all.
bool referencesDevice(const PresetCommand& command);

// The device the command names; none when its kind names no device or its id is absent.
std::optional<std::int64_t> referencedDeviceId(const PresetCommand& command);

// The discriminator of the command's kind ("CAMPOS", "CAMGAIN", "COMPSET").
std::string_view commandType(const PresetCommand& command);

// Why no camera can take the command's position, naming the field ("pan is not a finite number", "zoom -1.0 is not
// above 0", "tilt 7.0 is beyond a full turn"); none when a camera can. Absent values stand for the defaults.
// Angles, the field of view included, lie within a full turn either way.
std::optional<std::string> impossiblePosition(const MoveCameraToPositionPresetCommand& command);

// The text form of log lines, e.g. MoveCameraToPositionPresetCommand[deviceId=4, pan=0.25, tilt=-0.1, zoom=1.05].
std::string toString(const PresetCommand& command);

}  // namespace tavo::db

namespace tavo::records {

template <>
struct RecordShape<db::MoveCameraToPositionPresetCommand> {
  using T = db::MoveCameraToPositionPresetCommand;
  static constexpr std::string_view kName = "MoveCameraToPositionPresetCommand";
  static constexpr std::string_view kType = "CAMPOS";
  static constexpr auto fields() {
    return std::make_tuple(component("deviceId", &T::deviceId), component("pan", &T::pan), component("tilt", &T::tilt),
                           component("zoom", &T::zoom));
  }
};

template <>
struct RecordShape<db::SetCameraGainPresetCommand> {
  using T = db::SetCameraGainPresetCommand;
  static constexpr std::string_view kName = "SetCameraGainPresetCommand";
  static constexpr std::string_view kType = "CAMGAIN";
  static constexpr auto fields() {
    return std::make_tuple(component("deviceId", &T::deviceId), component("gain", &T::gain));
  }
};

template <>
struct RecordShape<db::ChangeComponentSettingsCommand> {
  using T = db::ChangeComponentSettingsCommand;
  static constexpr std::string_view kName = "ChangeComponentSettingsCommand";
  static constexpr std::string_view kType = "COMPSET";
  static constexpr auto fields() {
    return std::make_tuple(component("deviceId", &T::deviceId), component("settings", &T::settings));
  }
};

}  // namespace tavo::records

template <>
struct std::hash<tavo::db::PresetCommand> : tavo::records::ValueHash {};
