/*
 * Puts the JSON functions for command lists and tag maps behind calls that catch their exceptions,
 * log the reason and return an empty text or no value. Each convertToEntityAttribute runs
 * readColumn and turns a missing result into an empty container, so only readColumn lets a caller
 * tell an unreadable column from an empty one.
 */
#include "db/preset_converters.h"

#include <exception>

#include "db/preset_json.h"

namespace tavo::db {

std::string CommandListJsonConverter::convertToDatabaseColumn(const std::vector<PresetCommand>& commands) const {
  try {
    return writePresetCommandList(commands);
  } catch (const std::exception& error) {
    logger_.error("Failed to convert command list to JSON: %s", error.what());
    return {};
  }
}

std::optional<std::vector<PresetCommand>> CommandListJsonConverter::readColumn(std::string_view column) const {
  // Handled before parsing because the list reader refuses an empty text; here it means no
  // commands and must not be logged as an error.
  if (column.empty()) return std::vector<PresetCommand>{};
  try {
    return readPresetCommandList(column, records::JsonReadMode::kStrict);
  } catch (const std::exception& error) {
    logger_.error("Failed to convert command list from JSON: %s (%s)", std::string(column), error.what());
    return std::nullopt;
  }
}

std::vector<PresetCommand> CommandListJsonConverter::convertToEntityAttribute(std::string_view column) const {
  return readColumn(column).value_or(std::vector<PresetCommand>{});
}

std::string StringMapJsonConverter::convertToDatabaseColumn(const Map& map) const {
  try {
    return writeStringMap(map);
  } catch (const std::exception& error) {
    logger_.error("Failed to convert string map to JSON: %s", error.what());
    return {};
  }
}

std::optional<StringMapJsonConverter::Map> StringMapJsonConverter::readColumn(
    const std::optional<std::string>& column) const {
  // The test for NULL has to come first, since column->empty() needs a value to look at.
  if (!column || column->empty()) return Map{};
  try {
    return readStringMap(*column);
  } catch (const std::exception& error) {
    logger_.error("Failed to convert string map from JSON: %s (%s)", *column, error.what());
    return std::nullopt;
  }
}

StringMapJsonConverter::Map StringMapJsonConverter::convertToEntityAttribute(
    const std::optional<std::string>& column) const {
  return readColumn(column).value_or(Map{});
}

}  // namespace tavo::db
