/*
 * Replaces a preset's commands or tags as a whole, which also clears the mark that their stored
 * text was unreadable, changes single tags, and encodes the preview.
 */
#include "db/preset_entity.h"

#include "core/base64.h"

namespace tavo::db {

void PresetEntity::setCommands(Commands commands) {
  commands_ = std::move(commands);
  storedCommandsUnreadable_ = false;
}

void PresetEntity::putMetadata(const std::string& key, std::optional<std::string> value) {
  if (value) {
    metadata_[key] = std::move(*value);
  } else {
    // Erasing a key that is not there does nothing.
    metadata_.erase(key);
  }
}

void PresetEntity::setMetadata(Metadata metadata) {
  metadata_ = std::move(metadata);
  storedMetadataUnreadable_ = false;
}

std::string PresetEntity::getPreviewBase64() const {
  return core::encodeBase64(previewImage_);
}

}  // namespace tavo::db
