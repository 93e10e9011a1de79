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
  // Every played move is checked: a position a camera can take costs a few comparisons and makes no text. Within a
  // full turn is also finite.
  auto possible = [](const std::optional<double>& value, bool aboveZero) {
    return !value || (std::abs(*value) <= kFullTurn && (!aboveZero || *value > 0));
  };
  if (possible(command.pan, false) && possible(command.tilt, false) && possible(command.zoom, true)) {
    return std::nullopt;
  }
  struct Angle {
    const char* field;
    const std::optional<double>& value;
    bool aboveZero;
  };
  const Angle angles[] = {{"pan", command.pan, false}, {"tilt", command.tilt, false}, {"zoom", command.zoom, true}};
  for (const auto& [field, value, aboveZero] : angles) {
    if (!value) continue;
    if (!std::isfinite(*value)) return std::string(field) + " is not a finite number";
    if (aboveZero && *value <= 0) return std::string(field) + " " + core::formatDouble(*value) + " is not above 0";
    if (std::abs(*value) > kFullTurn) {
      return std::string(field) + " " + core::formatDouble(*value) + " is beyond a full turn";
    }
  }
  return std::nullopt;
}

std::string toString(const PresetCommand& command) {
  return records::toText(command);
}

}  // namespace tavo::db
