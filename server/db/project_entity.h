#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/auto_cut_record.h"
#include "db/device_entity.h"
#include "db/local_date_time.h"
#include "db/preset_entity.h"
#include "db/stored_row.h"
#include "db/switcher_type.h"
#include "db/user_modifiable_entity.h"

namespace tavo::db {

// A stored project: the unit a user saves and loads, owning its devices and presets, its automatic-cutting
// settings and its switcher's kind and settings. Loaded and written through ProjectRepository; saving a project
// saves the devices and presets in its lists and deletes those taken out of them.
class ProjectEntity : public UserModifiableEntity {
 public:
  // The name of the project a start makes when there is none.
  static constexpr const char* kNewProjectName = "Unnamed project";

  ProjectEntity() = default;
  explicit ProjectEntity(std::string name) : UserModifiableEntity(std::move(name)) {}

  // The live lists. One the repository did not load is read on first access (in the calling thread's
  // transaction, or a read-only one of its own); a new project starts with both empty.
  std::vector<DeviceEntity>& getDevices() { return loaded(devices_); }
  const std::vector<DeviceEntity>& getDevices() const { return loaded(devices_); }
  std::vector<PresetEntity>& getPresets() { return loaded(presets_); }
  const std::vector<PresetEntity>& getPresets() const { return loaded(presets_); }
  // Sets the entity's project and appends it; the entity in the list is returned.
  DeviceEntity& addDevice(DeviceEntity device);
  PresetEntity& addPreset(PresetEntity preset);

  AutoCutDBO& getAutoCut() { return autoCut_; }
  const AutoCutDBO& getAutoCut() const { return autoCut_; }
  void setAutoCut(AutoCutDBO autoCut) { autoCut_ = autoCut; }
  const std::optional<SwitcherType>& getSwitcherType() const { return switcherType_; }
  void setSwitcherType(std::optional<SwitcherType> type) { switcherType_ = type; }
  // The switcher's settings document, kept as the text the switcher service wrote.
  const std::optional<std::string>& getSwitcherProperties() const { return switcherProperties_; }
  void setSwitcherProperties(std::optional<std::string> properties) { switcherProperties_ = std::move(properties); }

  // Equal when id, name, created and updated are; lists and settings take no part.
  bool operator==(const ProjectEntity& other) const { return static_cast<const UserModifiableEntity&>(*this) == other; }

 private:
  friend class ProjectRepository;

  template <typename Entity>
  struct Children {
    std::vector<Entity> list;
    bool loaded = true;
    std::function<std::vector<Entity>()> load;
    // The ids the list held when it was read or last saved: those no longer in it are deleted on save.
    std::vector<std::int64_t> storedIds;
  };

  template <typename Entity>
  static std::vector<Entity>& loaded(Children<Entity>& children);

  // Reading a list on first access does not change the project's value, so const access may do it.
  mutable Children<DeviceEntity> devices_;
  mutable Children<PresetEntity> presets_;
  AutoCutDBO autoCut_;
  std::optional<SwitcherType> switcherType_;
  std::optional<std::string> switcherProperties_;
  std::optional<StoredRow> stored_;
};

// One line of the project list.
struct ProjectSummary {
  std::int64_t id = 0;
  std::string name;
  LocalDateTime created{};
  LocalDateTime updated{};
  std::int64_t deviceCount = 0;
  bool operator==(const ProjectSummary&) const = default;
};

}  // namespace tavo::db

// Consistent with ProjectEntity's equality: id, created, updated and name, combined as 31 * h + part.
template <>
struct std::hash<tavo::db::ProjectEntity> {
  std::size_t operator()(const tavo::db::ProjectEntity& project) const;
};
