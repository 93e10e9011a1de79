/*
 * Connects the record codec to JSON text for commands, patches and tags. Writing turns the value
 * into a Json tree and then into text; reading parses the text and then walks the tree with a
 * JsonReadContext, which carries the mode and reports failures. Each reader makes its own context,
 * so nothing is carried from one call to the next.
 */
#include "db/preset_json.h"

#include "db/json_text.h"

namespace tavo::db {

records::Json toJson(const records::ComponentSettingsPatch& patch) {
  return records::writeValue(patch);
}

records::Json toJson(const PresetCommand& command) {
  return records::writeValue(command);
}

records::ComponentSettingsPatch readComponentSettingsPatch(const records::Json& json, records::JsonReadMode mode) {
  records::JsonReadContext context(mode);
  return records::readValue<records::ComponentSettingsPatch>(json, context);
}

PresetCommand readPresetCommand(const records::Json& json, records::JsonReadMode mode) {
  records::JsonReadContext context(mode);
  return records::readValue<PresetCommand>(json, context);
}

std::string writePresetCommandList(const std::vector<PresetCommand>& commands) {
  return writeJsonText(records::writeValue(commands));
}

std::vector<PresetCommand> readPresetCommandList(std::string_view text, records::JsonReadMode mode) {
  const records::Json json = parseJsonText(text);
  records::JsonReadContext context(mode);
  // A null document is no list here, unlike a missing list component.
  if (!json.is_array()) context.fail("expected an array of commands");
  return records::readValue<std::vector<PresetCommand>>(json, context);
}

std::string writeStringMap(const std::map<std::string, std::string>& map) {
  records::Json object = records::Json::object();
  // The map is walked in key order, so equal maps give the same text.
  for (const auto& [key, value] : map) object[key] = value;
  return writeJsonText(object);
}

std::map<std::string, std::string> readStringMap(std::string_view text) {
  const records::Json json = parseJsonText(text);
  // Tags have no mode parameter; they are read strictly for every caller.
  records::JsonReadContext context(records::JsonReadMode::kStrict);
  if (!json.is_object()) context.fail("expected an object of texts");
  std::map<std::string, std::string> map;
  for (const auto& item : json.items()) {
    const auto& value = item.value();  // a named reference: older compilers cannot capture structured bindings
    // The value is read inside context.at so that an error names the key it belongs to. A number,
    // null or nested object fails here instead of being converted to text.
    map[item.key()] = context.at(item.key(), [&] { return records::readValue<std::string>(value, context); });
  }
  return map;
}

}  // namespace tavo::db
