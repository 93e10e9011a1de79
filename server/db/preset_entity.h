#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "db/stored_row.h"
#include "db/user_modifiable_entity.h"
#include "db/preset_command.h"

namespace tavo::db {

// A stored preset of a project: the ordered commands the preset service replays, free text tags by which other
// parts pick presets, and a preview picture. Created by the presets REST resource; looked up by id within a
// project. A copy is a separate object; entities are never compared.
class PresetEntity : public UserModifiableEntity {
 public:
  using Commands = std::vector<PresetCommand>;
  using Metadata = std::map<std::string, std::string>;

  PresetEntity() = default;
  explicit PresetEntity(std::string name) : UserModifiableEntity(std::move(name)) {}

  void addCommand(PresetCommand command) { commands_.push_back(std::move(command)); }
  // The preset's own list: changes made through it change the preset.
  Commands& getCommands() { return commands_; }
  const Commands& getCommands() const { return commands_; }
  // Replaces the commands, also those of a stored list that could not be read.
  void setCommands(Commands commands);

  Metadata& getMetadata() { return metadata_; }
  const Metadata& getMetadata() const { return metadata_; }
  // An absent value removes the key.
  void putMetadata(const std::string& key, std::optional<std::string> value);
  void setMetadata(Metadata metadata);

  const Bytes& getPreviewImage() const { return previewImage_; }
  void setPreviewImage(Bytes bytes) { previewImage_ = std::move(bytes); }
  // Standard padded Base64 without line breaks; "" for an empty preview.
  std::string getPreviewBase64() const;

  const std::optional<std::int64_t>& getProjectId() const { return projectId_; }
  void setProjectId(std::optional<std::int64_t> projectId) { projectId_ = projectId; }

  bool operator==(const PresetEntity&) const = delete;

 private:
  friend class PresetRepository;

  Commands commands_;
  Metadata metadata_;
  Bytes previewImage_;
  std::optional<std::int64_t> projectId_;
  std::optional<StoredRow> stored_;
  // Set when the stored document could not be read: its text stays in the row until the preset is given a
  // new list or map, so that a rename or a new preview never overwrites it with the empty stand-in.
  bool storedCommandsUnreadable_ = false;
  bool storedMetadataUnreadable_ = false;
};

}  // namespace tavo::db
