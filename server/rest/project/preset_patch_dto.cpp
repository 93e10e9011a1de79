/*
 * Converts a preset patch between JSON and its struct, and prints it for the log. fromJson()
 * checks the parts in turn and throws std::invalid_argument at the first bad one, so a caller gets
 * a complete patch or none. It runs requireMoveMembers() on a command before the lenient reader,
 * which would not report an unknown member. An absent part stays distinct from an empty one
 * throughout: an empty optional, null in JSON and "null" in the log, against an empty text, list
 * or map.
 */
#include "rest/project/preset_patch_dto.h"

#include <stdexcept>

#include "core/java_text.h"
#include "db/preset_json.h"
#include "records/json_codec.h"

namespace tavo::rest {
namespace {

// A missing key and a JSON null both read as absent, while an empty text counts as present. A
// number is refused, not converted to text.
std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
  auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw std::invalid_argument(std::string(key) + " must be a text");
  return found->get<std::string>();
}

// A move names its axes pan, tilt and zoom; any other member (a "fov" meant as the zoom) would be dropped, and
// the camera sent to that axis's default instead.
void requireMoveMembers(const nlohmann::json& command) {
  // This check and the next return without an error for anything that is not a CAMPOS object,
  // leaving it to db::readPresetCommand(). The type must be known to be a string before get_ref()
  // is called, which throws for other JSON types.
  if (!command.is_object()) return;
  const auto type = command.find("type");
  if (type == command.end() || !type->is_string() || type->get_ref<const std::string&>() != "CAMPOS") return;
  for (const auto& [member, value] : command.items()) {
    if (member != "type" && member != "deviceId" && member != "pan" && member != "tilt" && member != "zoom") {
      throw std::invalid_argument("Invalid preset command: CAMPOS has no member " + member +
                                  ": its members are deviceId, pan, tilt and zoom (the field of view)");
    }
  }
}

}  // namespace

// Gives for example PresetPatchDto[name=Wide, previewBase64=4 characters, commands=[],
// metadata={a=null}]. Metadata comes in key order because the map is sorted.
std::string PresetPatchDto::toString() const {
  std::string commandsText = "null";
  if (commands) {
    commandsText = "[";
    for (std::size_t i = 0; i < commands->size(); ++i) {
      if (i > 0) commandsText += ", ";
      commandsText += db::toString((*commands)[i]);
    }
    commandsText += "]";
  }
  std::string metadataText = "null";
  if (metadata) {
    metadataText = "{";
    bool first = true;
    for (const auto& [key, value] : *metadata) {
      if (!first) metadataText += ", ";
      first = false;
      metadataText += key + "=" + value.value_or("null");
    }
    metadataText += "}";
  }
  // The preview is long and says nothing in a log line; its length does.
  return "PresetPatchDto[name=" + name.value_or("null") + ", previewBase64=" +
         (previewBase64 ? std::to_string(previewBase64->size()) + " characters" : std::string("null")) +
         ", commands=" + commandsText + ", metadata=" + metadataText + "]";
}

// Uses ordered_json so that the members keep the order in which they are set here; plain
// nlohmann::json would sort them by name. fromJson() reads the nulls written for absent parts as
// absent again.
nlohmann::ordered_json PresetPatchDto::toJson() const {
  nlohmann::ordered_json json;
  json["name"] = name ? nlohmann::ordered_json(*name) : nlohmann::ordered_json();
  json["previewBase64"] = previewBase64 ? nlohmann::ordered_json(*previewBase64) : nlohmann::ordered_json();
  if (commands) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& command : *commands) list.push_back(db::toJson(command));
    json["commands"] = std::move(list);
  } else {
    json["commands"] = nullptr;
  }
  if (metadata) {
    auto map = nlohmann::ordered_json::object();
    for (const auto& [key, value] : *metadata) map[key] = value ? nlohmann::ordered_json(*value) : nullptr;
    json["metadata"] = std::move(map);
  } else {
    json["metadata"] = nullptr;
  }
  return json;
}

PresetPatchDto PresetPatchDto::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw std::invalid_argument("A preset must be a JSON object");
  PresetPatchDto patch;
  patch.name = optionalText(json, "name");
  patch.previewBase64 = optionalText(json, "previewBase64");
  if (auto found = json.find("commands"); found != json.end() && !found->is_null()) {
    if (!found->is_array()) throw std::invalid_argument("commands must be a list");
    // Checked before the loop, so that an oversized list is refused without converting any of its
    // commands.
    if (found->size() > kMaxPresetCommands) {
      throw std::invalid_argument("A preset has at most " + std::to_string(kMaxPresetCommands) + " commands");
    }
    std::vector<db::PresetCommand> commands;
    for (const auto& element : *found) {
      // Must come before the conversion: it looks at the raw JSON, where a misnamed member is
      // still visible.
      requireMoveMembers(element);
      try {
        // Converted in memory rather than printed and parsed again: the same document, without a second parser.
        commands.push_back(db::readPresetCommand(records::Json(element), records::JsonReadMode::kLenient));
      } catch (const records::JsonReadError& error) {
        // Gives the reader's error the same type as the other refusals, so callers of fromJson()
        // need to handle only std::invalid_argument for a bad command.
        throw std::invalid_argument(std::string("Invalid preset command: ") + error.what());
      }
    }
    // Set even when the list is empty, so "commands": [] arrives as an empty list and not as an
    // absent part.
    patch.commands = std::move(commands);
  }
  if (auto found = json.find("metadata"); found != json.end() && !found->is_null()) {
    if (!found->is_object()) throw std::invalid_argument("metadata must be an object");
    Metadata metadata;
    for (const auto& [key, value] : found->items()) {
      if (value.is_null()) {
        // The key is kept with no value, which differs from a key that was not sent at all.
        metadata[key] = std::nullopt;
      } else if (value.is_string()) {
        metadata[key] = value.get<std::string>();
      } else {
        throw std::invalid_argument("metadata values must be texts");
      }
    }
    patch.metadata = std::move(metadata);
  }
  return patch;
}

}  // namespace tavo::rest
