#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/stored_row.h"
#include "db/user_modifiable_entity.h"

namespace tavo::db {

// The stored form of one device of a project: its name, the switcher input bound to it and its components'
// settings document. The device registry creates, saves and loads these; the document is its business and is
// kept here as the JSON text it wrote, unread. A copy is a separate object; entities are never compared.
class DeviceEntity : public UserModifiableEntity {
 public:
  DeviceEntity() = default;
  explicit DeviceEntity(std::string name) : UserModifiableEntity(std::move(name)) {}
  DeviceEntity(std::string name, std::optional<std::string> switcherInput)
      : UserModifiableEntity(std::move(name)), switcherInput_(std::move(switcherInput)) {}

  // The owning project's id; set by ProjectEntity::addDevice, or when its project is first stored.
  const std::optional<std::int64_t>& getProjectId() const { return projectId_; }
  void setProjectId(std::optional<std::int64_t> projectId) { projectId_ = projectId; }
  // UTF-8 JSON text of the components document; absent until the registry first saves the device.
  const std::optional<std::string>& getComponents() const { return components_; }
  void setComponents(std::optional<std::string> components) { components_ = std::move(components); }
  // "" for a saved device without a switcher input; absent until the registry first saves the device.
  const std::optional<std::string>& getSwitcherInput() const { return switcherInput_; }
  void setSwitcherInput(std::optional<std::string> switcherInput) { switcherInput_ = std::move(switcherInput); }

  bool operator==(const DeviceEntity&) const = delete;

 private:
  friend class DeviceRepository;

  std::optional<std::int64_t> projectId_;
  std::optional<std::string> components_;
  std::optional<std::string> switcherInput_;
  std::optional<StoredRow> stored_;
};

}  // namespace tavo::db
