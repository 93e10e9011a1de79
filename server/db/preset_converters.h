#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging.h"
#include "db/preset_command.h"

namespace tavo::db {

// Turns a preset's command list into the JSON text of its `commands` column and back, in the strict stored form:
// every component written (absent as null), and an unknown key or command kind makes the whole list unreadable.
// Never throws: what cannot be converted is logged and replaced by an empty value. Safe to share between threads.
class CommandListJsonConverter {
 public:
  // "[]" for an empty list; "" when the list cannot be written.
  std::string convertToDatabaseColumn(const std::vector<PresetCommand>& commands) const;
  // A new list in stored order; empty for "" and for text that does not read.
  std::vector<PresetCommand> convertToEntityAttribute(std::string_view column) const;
  // The same, but none for text that does not read, so that the caller can keep that text.
  std::optional<std::vector<PresetCommand>> readColumn(std::string_view column) const;

 private:
  core::Logger logger_{"tavo.db.CommandListJsonConverter"};
};

// Turns a preset's tag map into the JSON object text of its `meta` column and back. Never throws: what cannot be
// converted is logged and replaced by an empty value. Safe to share between threads.
class StringMapJsonConverter {
 public:
  using Map = std::map<std::string, std::string>;

  // "{}" for an empty map; "" when the map cannot be written.
  std::string convertToDatabaseColumn(const Map& map) const;
  // A new map; empty for NULL, "" and text that does not read as an object of texts.
  Map convertToEntityAttribute(const std::optional<std::string>& column) const;
  // The same, but none for text that does not read.
  std::optional<Map> readColumn(const std::optional<std::string>& column) const;

 private:
  core::Logger logger_{"tavo.db.StringMapJsonConverter"};
};

}  // namespace tavo::db
