#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/preset_command.h"

namespace tavo::rest {

// Commands one preset may hold. Playing a preset starts a watch of the camera per command, each looked at on
// every state update: thousands keep cores busy for minutes. A hand-made preset moving every camera of a large
// project stays far below this.
inline constexpr std::size_t kMaxPresetCommands = 256;

// The body of a preset add or update, and the answer of a capture. Every part is optional here; the add says
// which it needs. A metadata value of JSON null is kept as none and never stored.
struct PresetPatchDto {
  using Metadata = std::map<std::string, std::optional<std::string>>;

  std::optional<std::string> name;
  std::optional<std::string> previewBase64;
  std::optional<std::vector<db::PresetCommand>> commands;
  std::optional<Metadata> metadata;

  bool operator==(const PresetPatchDto&) const = default;

  PresetPatchDto withName(std::string newName) const {
    auto copy = *this;
    copy.name = std::move(newName);
    return copy;
  }
  std::string toString() const;
  // Every part, an absent one as null.
  nlohmann::ordered_json toJson() const;
  // Reads a JSON object leniently (unknown keys are ignored); std::invalid_argument for a part of the wrong type
  // and for more than kMaxPresetCommands commands.
  static PresetPatchDto fromJson(const nlohmann::json& json);
};

}  // namespace tavo::rest
