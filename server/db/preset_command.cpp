#include "db/preset_command.h"

#include <cmath>
#include <numbers>

#include "core/java_text.h"

namespace tavo::db {

bool MoveCameraToPositionPresetCommand::operator==(const MoveCameraToPositionPresetCommand& other) const {
  return records::sameValue(*this, other);
}
bool SetCameraGainPresetCommand::operator==(const SetCameraGainPresetCommand& other) const {
  return records::sameValue(*this, other);
}
bool ChangeComponentSettingsCommand::operator==(const ChangeComponentSettingsCommand& other) const {
  return records::sameValue(*this, other);
}

bool referencesDevice(const PresetCommand& command) {
  return std::visit([](const auto& kind) { return ReferencesDevice<std::decay_t<decltype(kind)>>; }, command);
}

std::optional<std::int64_t> referencedDeviceId(const PresetCommand& command) {
  return std::visit(
      [](const auto& kind) -> std::optional<std::int64_t> {
        if constexpr (ReferencesDevice<std::decay_t<decltype(kind)>>) {
          return kind.deviceId;
        } else {
          return std::nullopt;
        }
      },
      command);
}

std::string_view commandType(const PresetCommand& command) {
  return std::visit([](const auto& kind) { return records::RecordShape<std::decay_t<decltype(kind)>>::kType; },
                    command);
}

std::optional<std::string> impossiblePosition(const MoveCameraToPositionPresetCommand& command) {
  constexpr double kFullTurn = 2 * std::numbers::pi;
  const std::pair<const char*, const std::optional<double>&> angles[] = {
      {"pan", command.pan}, {"tilt", command.tilt}, {"zoom", command.zoom}};
  for (const auto& [field, value] : angles) {
    if (!value) continue;
    const std::string name(field);
    if (!std::isfinite(*value)) return name + " is not a finite number";
    if (name == "zoom" && *value <= 0) return name + " " + core::formatDouble(*value) + " is not above 0";
    if (std::abs(*value) > kFullTurn) return name + " " + core::formatDouble(*value) + " is beyond a full turn";
  }
  return std::nullopt;
}

std::string toString(const PresetCommand& command) {
  return records::toText(command);
}

}  // namespace tavo::db
