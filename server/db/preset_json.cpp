#include "db/preset_json.h"

#include "db/json_text.h"

namespace tavo::db {

Json toJson(const ComponentSettingsPatch& patch) {
  return writeValue(patch);
}

Json toJson(const PresetCommand& command) {
  return writeValue(command);
}

ComponentSettingsPatch readComponentSettingsPatch(const Json& json, JsonReadMode mode) {
  JsonReadContext context(mode);
  return readValue<ComponentSettingsPatch>(json, context);
}

PresetCommand readPresetCommand(const Json& json, JsonReadMode mode) {
  JsonReadContext context(mode);
  return readValue<PresetCommand>(json, context);
}

std::string writePresetCommandList(const std::vector<PresetCommand>& commands) {
  return writeJsonText(writeValue(commands));
}

std::vector<PresetCommand> readPresetCommandList(std::string_view text, JsonReadMode mode) {
  const Json json = parseJsonText(text);
  JsonReadContext context(mode);
  // A null document is no list here, unlike a missing list component.
  if (!json.is_array()) context.fail("expected an array of commands");
  return readValue<std::vector<PresetCommand>>(json, context);
}

std::string writeStringMap(const std::map<std::string, std::string>& map) {
  Json object = Json::object();
  for (const auto& [key, value] : map) object[key] = value;
  return writeJsonText(object);
}

std::map<std::string, std::string> readStringMap(std::string_view text) {
  const Json json = parseJsonText(text);
  JsonReadContext context(JsonReadMode::kStrict);
  if (!json.is_object()) context.fail("expected an object of texts");
  std::map<std::string, std::string> map;
  for (const auto& item : json.items()) {
    const auto& value = item.value();  // a named reference: older compilers cannot capture structured bindings
    map[item.key()] = context.at(item.key(), [&] { return readValue<std::string>(value, context); });
  }
  return map;
}

}  // namespace tavo::db
