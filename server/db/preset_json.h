#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/preset_command.h"
#include "records/component_settings_patch.h"
#include "records/json_codec.h"

// JSON of preset commands, settings patches and preset tags. Every component is written, an absent one as null,
// with "type" first. REST bodies read leniently; the documents stored in preset rows read strictly, where one
// unknown key or kind makes the whole document unreadable. Readers fail with records::JsonReadError.
namespace tavo::db {

records::Json toJson(const records::ComponentSettingsPatch& patch);
records::Json toJson(const PresetCommand& command);

records::ComponentSettingsPatch readComponentSettingsPatch(const records::Json& json, records::JsonReadMode mode);
PresetCommand readPresetCommand(const records::Json& json, records::JsonReadMode mode);

// The stored command list: one JSON array in list order ("[]" when empty). Throws std::invalid_argument when a
// text component is not valid UTF-8.
std::string writePresetCommandList(const std::vector<PresetCommand>& commands);

// Reads a whole command list; any bad element fails the whole list.
std::vector<PresetCommand> readPresetCommandList(std::string_view text,
                                                 records::JsonReadMode mode = records::JsonReadMode::kStrict);

// The stored tags of a preset: one JSON object of text values.
std::string writeStringMap(const std::map<std::string, std::string>& map);

// Reads a JSON object whose values are all texts; anything else fails.
std::map<std::string, std::string> readStringMap(std::string_view text);

}  // namespace tavo::db
