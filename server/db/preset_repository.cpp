/*
 * Maps rows of the preset table to PresetEntity objects and back, with the command list and the
 * tag map held as JSON text in two of the columns. Reading also notes in the entity what the row
 * holds and whether either document failed to parse. Saving hands the new values to storeChanges
 * along with that note, so an entity has to come back with the state that read gave it. Lookups
 * and deleteById run their work through the store's transaction helpers, while save and deleteAll
 * go straight to the store.
 */
#include "db/preset_repository.h"

#include <stdexcept>

namespace tavo::db {
namespace {

const EntityTable kPresetTable{"preset", "preset_seq"};

}  // namespace

// The four base columns come first, so the preset's own columns start at firstColumn + 4; the
// offsets follow kColumns and must change with it. In the project's joined query firstColumn is
// 19, which puts commands at column 23 and meta at 26.
PresetEntity PresetRepository::read(const Statement& row, int firstColumn) const {
  PresetEntity preset;
  EntityStore::readBase(preset, row, firstColumn);
  auto commandsText = row.get<std::optional<std::string>>(firstColumn + 4).value_or("");
  auto commands = commandConverter_.readColumn(commandsText);
  preset.storedCommandsUnreadable_ = !commands;
  if (commands) preset.commands_ = std::move(*commands);
  preset.projectId_ = row.get<std::int64_t>(firstColumn + 5);
  preset.previewImage_ = row.get<std::optional<Bytes>>(firstColumn + 6).value_or(Bytes{});
  auto metaText = row.get<std::optional<std::string>>(firstColumn + 7);
  auto metadata = metadataConverter_.readColumn(metaText);
  preset.storedMetadataUnreadable_ = !metadata;
  if (metadata) preset.metadata_ = std::move(*metadata);

  // A document that read is remembered in the form a save would write, so that an unchanged one is not
  // rewritten; one that did not read is remembered as it stands, to be kept.
  preset.stored_ =
      StoredRow{preset.getName(),
                {{"commands", commands ? commandConverter_.convertToDatabaseColumn(preset.commands_) : commandsText},
                 {"project_id", *preset.projectId_},
                 {"preview", preset.previewImage_},
                 {"meta", metadata ? SqlValue(metadataConverter_.convertToDatabaseColumn(preset.metadata_))
                                   : SqlValue(metaText)}}};
  return preset;
}

std::vector<PresetEntity> PresetRepository::query(std::string_view condition,
                                                  std::optional<std::int64_t> projectId) const {
  return entities_.transactions().inReadOnlyTransaction([&](Transaction& transaction) {
    // The condition is pasted straight after the table name, so it has to begin with a space, and
    // it needs exactly one placeholder when a project id is given.
    auto row =
        transaction.connection().prepare("SELECT " + std::string(kColumns) + " FROM preset" + std::string(condition));
    if (projectId) row.bind(1, *projectId);
    std::vector<PresetEntity> presets;
    while (row.step()) presets.push_back(read(row));
    return presets;
  });
}

std::optional<PresetEntity> PresetRepository::findById(std::int64_t id, std::int64_t projectId) const {
  return entities_.transactions().inReadOnlyTransaction([&](Transaction& transaction) -> std::optional<PresetEntity> {
    auto row = transaction.connection().prepare("SELECT " + std::string(kColumns) +
                                                " FROM preset WHERE id = ? AND project_id = ?");
    row.bindAll(id, projectId);
    if (!row.step()) return std::nullopt;
    return read(row);
  });
}

bool PresetRepository::deleteById(std::int64_t id, std::int64_t projectId) {
  return entities_.transactions().inTransaction(
      [&] { return entities_.deleteByIdInProject(kPresetTable, id, projectId); });
}

std::vector<PresetEntity> PresetRepository::listAll() const {
  return query("", std::nullopt);
}

std::vector<PresetEntity> PresetRepository::listByProject(std::int64_t projectId) const {
  return query(" WHERE project_id = ?", projectId);
}

void PresetRepository::save(PresetEntity& preset) {
  // Comes first because the id is dereferenced below. A preset added to a project that is not
  // stored yet has no project id until ProjectRepository::saveChildren sets it.
  if (!preset.projectId_) throw std::invalid_argument("A preset can only be stored in a project");
  const auto* storedCommands = storedValue(preset.stored_, "commands");
  const auto* storedMeta = storedValue(preset.stored_, "meta");

  // Keep the stored document where the preset holds nothing that could replace it: one that did not read
  // and was not given anew, or a new one that could not be written.
  bool keepCommands = storedCommands && preset.storedCommandsUnreadable_ && preset.commands_.empty();
  // Empty text from the converter counts as a failed write. An empty list converts to "[]", so
  // clearing a list that did read is still written.
  auto commandsText = keepCommands ? std::string() : commandConverter_.convertToDatabaseColumn(preset.commands_);
  keepCommands = keepCommands || (storedCommands && commandsText.empty());
  bool keepMeta = storedMeta && preset.storedMetadataUnreadable_ && preset.metadata_.empty();
  auto metaText = keepMeta ? std::string() : metadataConverter_.convertToDatabaseColumn(preset.metadata_);
  keepMeta = keepMeta || (storedMeta && metaText.empty());

  storeChanges(entities_, preset, kPresetTable, preset.stored_,
               {{"commands", keepCommands ? *storedCommands : SqlValue(commandsText)},
                {"project_id", *preset.projectId_},
                {"preview", preset.previewImage_},
                {"meta", keepMeta ? *storedMeta : SqlValue(metaText)}});
  // A flag falls once a new document has replaced the unreadable one and stays set while the old
  // text is in the row, so a second save of the same object keeps it too. Doing this after the
  // write leaves both flags untouched if the write throws.
  preset.storedCommandsUnreadable_ = preset.storedCommandsUnreadable_ && keepCommands;
  preset.storedMetadataUnreadable_ = preset.storedMetadataUnreadable_ && keepMeta;
}

std::int64_t PresetRepository::deleteAll() {
  return entities_.deleteAll(kPresetTable);
}

}  // namespace tavo::db
